/*
 * Implements the open and save file dialog commands. Option records are checked field by field
 * during argument decoding, and later turned into a platform dialog request for the host shell.
 * The handler's task thread blocks on a future until the shell's callback delivers the outcome.
 * Chosen byte paths are turned into text: open answers with a list, save with one path, and a
 * cancel or empty choice with null.
 */
#include "commands/system/dialog.hpp"

#include <algorithm>
#include <future>

#include "lib/arg_decoding.hpp"
#include "lib/byte_path.hpp"
#include "lib/host_state.hpp"

namespace ulvo {

namespace {

// A field of an options record: absent and null both mean "not given".
const Json* field(const Json& record, const char* key) {
    // A record that is not an object gives no fields, so every reader sees defaults.
    if (!record.is_object()) return nullptr;
    auto found = record.find(key);
    if (found == record.end() || found->is_null()) return nullptr;
    return &*found;
}

std::string text_field(const Json& record, const char* key) {
    const Json* value = field(record, key);
    // The type is not checked here; the decoding checks are relied on to have confirmed it first.
    return value ? value->get<std::string>() : std::string();
}

std::vector<std::string> text_list_field(const Json& record, const char* key) {
    const Json* value = field(record, key);
    return value ? value->get<std::vector<std::string>>() : std::vector<std::string>();
}

using FieldTypes = std::vector<std::pair<const char*, ArgType>>;

// Absent or null fields are skipped. The first mismatch wins, prefixed with its key, as in "title:
// ...".
std::optional<std::string> check_fields(const Json& record, const FieldTypes& types) {
    for (const auto& [key, type] : types) {
        const Json* value = field(record, key);
        if (!value) continue;
        if (auto mismatch = type_mismatch(*value, type)) return std::string(key) + ": " + *mismatch;
    }
    return std::nullopt;
}

std::optional<std::string> check_filters(const Json& options) {
    const Json* filters = field(options, "filters");
    if (!filters) return std::nullopt;
    if (!filters->is_array()) return "filters: invalid type: " + describe_value(*filters) + ", expected a sequence";
    for (const auto& filter : *filters) {
        // A non-object entry reports the record type's mismatch text under "filters: ".
        if (!filter.is_object()) return "filters: " + *type_mismatch(filter, ArgType::Record);
        if (auto mismatch = check_fields(filter, {{"name", ArgType::Text}, {"extensions", ArgType::TextList}}))
            return "filters: " + *mismatch;
    }
    return std::nullopt;
}

CommandResult run_dialog(const CommandContext& ctx, platform::FileDialogRequest request, bool single_reply) {
    // The task waits here on its worker; the dialog itself runs on the main thread.
    auto promise = std::make_shared<std::promise<platform::FileDialogOutcome>>();
    auto answer = promise->get_future();
    ctx.host.shell().show_file_dialog(
        std::move(request), [promise](platform::FileDialogOutcome outcome) { promise->set_value(std::move(outcome)); });
    platform::FileDialogOutcome outcome = answer.get();
    if (outcome.error) return CommandResult::failure(*outcome.error);
    // A cancel and a choice with no entries both answer null.
    if (!outcome.chosen || outcome.chosen->empty()) return CommandResult::success(nullptr);
    // A chosen name that is not UTF-8 crosses as the escape the file commands turn back into it.
    std::vector<std::string> paths;
    for (const auto& bytes : *outcome.chosen) paths.push_back(path_to_text(bytes));
    // Save asks for a single file, so its reply is the first path as a string.
    if (single_reply) return CommandResult::success(paths.front());
    return CommandResult::success(paths);
}

const Json& options_of(const Args& args) {
    // Static, so the returned reference stays valid after the call.
    static const Json kNone = Json::object();
    return args.has("options") ? args.raw("options") : kNone;
}

}  // namespace

std::vector<std::string> usable_extensions(const std::vector<std::string>& extensions) {
    std::vector<std::string> usable;
    // For example, {"mp3", ".flac", "*", ""} keeps only {"mp3"}.
    for (const auto& extension : extensions)
        if (!extension.empty() && extension != "*" && extension.front() != '.') usable.push_back(extension);
    return usable;
}

std::vector<platform::FileFilter> dialog_filters(const Json& options) {
    std::vector<platform::FileFilter> filters;
    const Json* list = field(options, "filters");
    if (!list) return filters;
    for (const auto& filter : *list) {
        auto extensions = usable_extensions(text_list_field(filter, "extensions"));
        // A filter with no usable extension is dropped entirely. An empty or missing name becomes
        // "Files".
        if (extensions.empty()) continue;
        std::string name = text_field(filter, "name");
        filters.push_back({name.empty() ? "Files" : name, std::move(extensions)});
    }
    return filters;
}

SaveTarget split_save_default(const std::string& default_path) {
    const auto separator = default_path.find_last_of("/\\");
    // With no separator, or only a leading one, the whole text is the name: "/a.mp3" gives folder
    // "" and name "/a.mp3", while "/music/a.mp3" gives "/music" and "a.mp3".
    if (separator == std::string::npos || separator == 0) return {"", default_path};
    return {default_path.substr(0, separator), default_path.substr(separator + 1)};
}

platform::FileDialogRequest open_dialog_request(const Json& options) {
    const auto properties = text_list_field(options, "properties");
    // Matches whole entries of properties, such as "openDirectory" or "multiSelections". Unknown
    // entries are ignored.
    auto has = [&](const char* property) {
        return std::find(properties.begin(), properties.end(), property) != properties.end();
    };
    return platform::FileDialogRequest{
        .kind = platform::FileDialogKind::Open,
        .folders = has("openDirectory"),
        .multiple = has("multiSelections"),
        .title = text_field(options, "title"),
        .filters = dialog_filters(options),
        .folder = resolve_text_path(text_field(options, "defaultPath")),
        .file_name = "",
    };
}

platform::FileDialogRequest save_dialog_request(const Json& options) {
    const auto target = split_save_default(text_field(options, "defaultPath"));
    return platform::FileDialogRequest{
        .kind = platform::FileDialogKind::Save,
        .folders = false,
        .multiple = false,
        .title = text_field(options, "title"),
        .filters = dialog_filters(options),
        .folder = resolve_text_path(target.folder),
        .file_name = target.file_name,
    };
}

std::optional<std::string> check_open_dialog_options(const Json& options) {
    if (auto mismatch = check_fields(
            options, {{"title", ArgType::Text}, {"defaultPath", ArgType::Text}, {"properties", ArgType::TextList}}))
        return mismatch;
    // The plain fields are checked first, so their mismatch is the one reported.
    return check_filters(options);
}

std::optional<std::string> check_save_dialog_options(const Json& options) {
    if (auto mismatch = check_fields(
            options,
            {{"title", ArgType::Text}, {"defaultPath", ArgType::Text}, {"canCreateDirectories", ArgType::Boolean}}))
        return mismatch;
    return check_filters(options);
}

namespace {

CommandResult show_open_dialog(const Args& args, const CommandContext& ctx) {
    // false means the reply is the list of every chosen path.
    return run_dialog(ctx, open_dialog_request(options_of(args)), false);
}

CommandResult show_save_dialog(const Args& args, const CommandContext& ctx) {
    return run_dialog(ctx, save_dialog_request(options_of(args)), true);
}

}  // namespace

// The options checks run during argument decoding, before either handler builds its request.
std::vector<CommandRow> dialog_commands() {
    return {
        {.name = "show_open_dialog",
         .args = {optional_arg("options", ArgType::Record, check_open_dialog_options)},
         .runs = Runs::Task,
         .handler = show_open_dialog},
        {.name = "show_save_dialog",
         .args = {optional_arg("options", ArgType::Record, check_save_dialog_options)},
         .runs = Runs::Task,
         .handler = show_save_dialog},
    };
}

}  // namespace ulvo
