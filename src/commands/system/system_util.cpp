/*
 * Command handlers that pass addresses and paths to the desktop shell, measure and clear the web
 * view's cache, and end or restart the process; each shell error becomes a failure result through
 * from_shell. The table also carries the mini-mode rows, so registering this module registers
 * those too.
 */
#include "commands/system/system_util.hpp"

#include <algorithm>
#include <cctype>

#include "commands/system/fs_util.hpp"
#include "commands/system/minimode.hpp"
#include "lib/byte_path.hpp"
#include "lib/host_state.hpp"
#include "platform/shell.hpp"

namespace ulvo {

namespace fs = std::filesystem;

namespace {

std::string lowercase(std::string text) {
    // Each char is cast through unsigned char so bytes above 127 do not reach tolower as negative
    // values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// A set ShellError becomes a failure with its text; an empty one becomes a success carrying value,
// null by default.
CommandResult from_shell(const platform::ShellError& error, Json value = nullptr) {
    if (error) return CommandResult::failure(*error);
    return CommandResult::success(std::move(value));
}

}  // namespace

uint64_t dir_size(const fs::path& folder, int depth) {
    // Depth is 0 for the folder asked about, so folders 12 levels below it are still read and
    // anything deeper counts 0.
    if (depth > kDirSizeMaxDepth) return 0;
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    if (ec) return 0;
    uint64_t total = 0;
    // A failed step to the next entry ends the walk, keeping what was summed so far.
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        if (ec) break;
        std::error_code entry_ec;
        // symlink_status does not follow links, so a link to a folder is never walked into and a
        // loop of links cannot recurse.
        const auto status = entries->symlink_status(entry_ec);
        if (entry_ec) continue;
        if (fs::is_directory(status)) {
            total += dir_size(entries->path(), depth + 1);
        } else if (fs::is_symlink(status)) {
            // A link counts its own size, the length of the text it holds.
            auto target = fs::read_symlink(entries->path(), entry_ec);
            if (!entry_ec) total += target.native().size();
        } else {
            auto size = fs::file_size(entries->path(), entry_ec);
            if (!entry_ec) total += size;
        }
    }
    return total;
}

bool is_openable_url(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos) return false;
    const std::string scheme = lowercase(url.substr(0, colon));
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

namespace {

CommandResult open_external(const Args& args, const CommandContext& ctx) {
    const std::string url = args.text("url");
    if (!is_openable_url(url)) return CommandResult::failure("unsupported url scheme");
    return from_shell(ctx.host.shell().open_uri(url));
}

CommandResult open_path(const Args& args, const CommandContext& ctx) {
    const std::string path = resolve_text_path(args.text("path"));
    if (!is_usable_path(path)) return CommandResult::failure(kInvalidPath);
    std::error_code ec;
    // A missing target is created as a folder so the desktop has something to open.
    if (!fs::exists(fs::symlink_status(path, ec))) fs::create_directories(path, ec);  // a failure here is not fatal
    return from_shell(ctx.host.shell().open_file(path));
}

CommandResult show_item_in_folder(const Args& args, const CommandContext& ctx) {
    const std::string path = resolve_text_path(args.text("path"));
    // An empty or missing path answers false instead of failing.
    if (path.empty()) return CommandResult::success(false);
    if (!is_usable_path(path)) return CommandResult::failure(kInvalidPath);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return CommandResult::success(false);
    // canonical resolves links and dot segments, so the file manager is given the real item.
    const fs::path canonical = fs::canonical(path, ec);
    if (ec) return CommandResult::failure(ec.message());

    auto& shell = ctx.host.shell();
    // An empty error from the reveal means the item was shown, and the answer is true.
    if (!shell.reveal_in_file_manager(canonical.string())) return CommandResult::success(true);
    // No file manager that can select an item: open the folder that holds it instead.
    const fs::path folder = canonical.has_parent_path() ? canonical.parent_path() : canonical;
    return from_shell(shell.open_file(folder.string()), true);
}

CommandResult get_cache_size(const Args&, const CommandContext& ctx) {
    const auto& paths = ctx.host.paths();
    // What "clear cache" removes is the web view's cache folder; its storage (localStorage,
    // IndexedDB, cookies) lives elsewhere and is kept, so it is not counted either.
    const fs::path candidates[] = {paths.web_cache, paths.user_data / "EBWebView"};
    for (const auto& candidate : candidates) {
        std::error_code ec;
        // The first existing folder wins; an empty web_cache path is skipped, and with neither
        // folder present the size is 0.
        if (!candidate.empty() && fs::is_directory(candidate, ec)) return CommandResult::success(dir_size(candidate));
    }
    return CommandResult::success(0);
}

CommandResult clear_cache(const Args&, const CommandContext& ctx) {
    // Only the cache of the window that sent the command is cleared, found by the caller's label.
    platform::Window* window = ctx.host.shell().window(ctx.caller);
    if (!window) return CommandResult::failure("window not found: " + ctx.caller);
    window->clear_web_cache();
    return CommandResult::success();
}

CommandResult restart_app(const Args&, const CommandContext& ctx) {
    ctx.host.shell().restart();
    return CommandResult::success();
}

CommandResult exit_app(const Args&, const CommandContext& ctx) {
    ctx.host.shell().exit(0);
    return CommandResult::success();
}

}  // namespace

std::vector<CommandRow> system_util_commands() {
    std::vector<CommandRow> rows = {
        {.name = "restart_app", .handler = restart_app},
        {.name = "exit_app", .handler = exit_app},
        {.name = "open_external", .args = {required_arg("url", ArgType::Text)}, .handler = open_external},
        {.name = "open_path", .args = {required_arg("path", ArgType::Text)}, .handler = open_path},
        {.name = "show_item_in_folder", .args = {required_arg("path", ArgType::Text)}, .handler = show_item_in_folder},
        {.name = "get_cache_size", .handler = get_cache_size},
        {.name = "clear_cache", .handler = clear_cache},
    };
    // Mini-mode rows go after this module's own rows, keeping their order.
    for (auto& row : minimode_commands()) rows.push_back(std::move(row));
    return rows;
}

}  // namespace ulvo
