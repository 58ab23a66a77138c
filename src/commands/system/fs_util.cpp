#include "commands/system/fs_util.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "commands/diagnostics/diagnostics.hpp"
#include "lib/atomic_write.hpp"
#include "lib/byte_path.hpp"
#include "lib/data_folder.hpp"
#include "lib/folder_tree.hpp"
#include "lib/host_state.hpp"
#include "lib/regular_file.hpp"

namespace ulvo {

namespace fs = std::filesystem;

namespace {

constexpr size_t kHeadLimit = 65536;
// What one fs_read_file may return. The bytes cross the bridge as JSON (a list of numbers for
// binary reads, about four times their size): stores, scripts, lyrics and backups fit well within.
constexpr uint64_t kReadLimit = 64ull << 20;
constexpr const char* kTooLargeToRead = "file too large to read at once (over 64 MiB)";

CommandResult os_failure(int code) { return CommandResult::failure(std::strerror(code)); }
CommandResult os_failure(const std::error_code& ec) { return CommandResult::failure(ec.message()); }

bool valid_utf8(const std::string& text) { return g_utf8_validate(text.data(), gssize(text.size()), nullptr); }

std::optional<std::string> copy_all(int from, int to) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::strerror(errno);
        }
        if (n == 0) return std::nullopt;
        for (ssize_t done = 0; done < n;) {
            ssize_t written = ::write(to, buffer + done, size_t(n - done));
            if (written < 0) {
                if (errno == EINTR) continue;
                return std::strerror(errno);
            }
            done += written;
        }
    }
}

// The entry a path names, spelt so that no system call resolves it through a final symbolic
// link: with a trailing "/" or "/." the system follows the link, so "/x/lnk/" and "/x/lnk/./"
// would reach the folder it points to. They name the link "/x/lnk" itself here. A final ".."
// names no entry of its own and is refused.
std::optional<std::string> entry_path(std::string path) {
    while (path.size() > 1) {
        if (path.back() == '/')
            path.pop_back();
        else if (path.ends_with("/."))
            path.pop_back();
        else
            break;
    }
    if (path.substr(path.rfind('/') + 1) == "..") return std::nullopt;
    return path;
}

Json byte_list(const uint8_t* data, size_t size) {
    Json list = Json::array();
    list.get_ref<Json::array_t&>().reserve(size);
    for (size_t i = 0; i < size; ++i) list.push_back(data[i]);
    return list;
}

// Files and folders the UI makes in the app's own data folder are the user's alone.
bool in_data_folder(const CommandContext& ctx, const fs::path& path) {
    return is_inside(path, ctx.host.paths().user_data);
}

// The path argument as the file system spells it: a name that is not UTF-8 reached the UI escaped.
std::string path_arg(const Args& args, const char* key) { return resolve_text_path(args.text(key)); }

// Applies the path refusal before a body that takes one path.
template <class Body>
CommandResult with_path(const Args& args, const char* key, Body body) {
    const std::string path = path_arg(args, key);
    if (!is_usable_path(path)) return CommandResult::failure(kInvalidPath);
    return body(path);
}

// The same for a body that creates, replaces or removes the entry itself.
template <class Body>
CommandResult with_entry(const Args& args, const char* key, Body body) {
    const std::string path = path_arg(args, key);
    auto entry = is_usable_path(path) ? entry_path(path) : std::nullopt;
    if (!entry) return CommandResult::failure(kInvalidPath);
    return body(*entry);
}

}  // namespace

bool is_usable_path(const std::string& path) {
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
}

std::optional<std::vector<uint8_t>> content_bytes(const Json& content, bool is_binary) {
    if (content.is_string()) {
        const auto& text = content.get_ref<const std::string&>();
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    if (!content.is_array() || !is_binary) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(content.size());
    for (const auto& item : content) {
        if (item.is_number_unsigned()) {
            bytes.push_back(uint8_t(item.get<uint64_t>() & 0xff));
        } else if (item.is_number_integer() && item.get<int64_t>() >= 0) {
            bytes.push_back(uint8_t(item.get<int64_t>() & 0xff));
        }
    }
    return bytes;
}

namespace {

// The user reads the reason in Chinese; the system's words and the file go to the diagnostic log.
CommandResult write_failure(const CommandContext& ctx, const std::string& path, const std::string& error) {
    record(ctx.host, LogLevel::Warn, "fs", "file-write-failed", Json{{"path", path}, {"error", error}});
    return CommandResult::failure(write_error_reason(error));
}

CommandResult fs_write_file(const Args& args, const CommandContext& ctx) {
    return with_entry(args, "path", [&](const std::string& path) {
        auto bytes = content_bytes(args.raw("content"), args.boolean("isBinary"));
        if (!bytes) return CommandResult::failure("Invalid content format");
        // A document too large for one message arrives in pieces, appended to a temporary file
        // that the caller then renames onto its target.
        const mode_t mode = in_data_folder(ctx, path) ? kPrivateFileMode : 0666;
        if (args.optional_boolean("append").value_or(false)) {
            if (auto error = append_file_synced(path, *bytes, mode)) return write_failure(ctx, path, *error);
            return CommandResult::success();
        }
        if (auto error = write_atomic(path, *bytes, mode)) return write_failure(ctx, path, *error);
        return CommandResult::success();
    });
}

// The same atomic write for a document that came as a request body: its bytes are written as
// they arrived, with no JSON around them to undo.
CommandResult fs_write_body(const Args& args, const CommandContext& ctx) {
    return with_entry(args, "path", [&](const std::string& path) {
        const mode_t mode = in_data_folder(ctx, path) ? kPrivateFileMode : 0666;
        const auto* body = reinterpret_cast<const uint8_t*>(ctx.body->data());
        if (auto error = write_atomic(path, std::span(body, ctx.body->size()), mode))
            return write_failure(ctx, path, *error);
        return CommandResult::success();
    });
}

CommandResult fs_read_file(const Args& args, const CommandContext&) {
    return with_path(args, "path", [&](const std::string& path) {
        // A caller with a cap of its own learns of a larger file before any of it is read or sent.
        const auto cap = args.optional_number("maxBytes");
        auto read = cap && *cap < kReadLimit
                        ? read_regular_file(path, *cap, "file too large (over " + std::to_string(*cap) + " bytes)")
                        : read_regular_file(path, kReadLimit, kTooLargeToRead);
        if (!read.ok()) return CommandResult::failure(read.error);
        std::string& content = read.content;
        // Any encoding asked for means text, and text is always UTF-8.
        if (args.has("encoding")) {
            if (!valid_utf8(content)) return CommandResult::failure("stream did not contain valid UTF-8");
            return CommandResult::success(std::move(content));
        }
        return CommandResult::success(byte_list(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
    });
}

CommandResult fs_read_head(const Args& args, const CommandContext&) {
    return with_path(args, "path", [&](const std::string& path) {
        const size_t wanted = size_t(std::min<uint64_t>(args.number("length"), kHeadLimit));
        RegularFile file;
        if (auto error = open_regular_file(path, file)) return CommandResult::failure(*error);
        std::vector<uint8_t> buffer(wanted);
        ssize_t n;
        do {
            n = ::read(file.fd, buffer.data(), wanted);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return os_failure(errno);
        return CommandResult::success(byte_list(buffer.data(), size_t(n)));
    });
}

// What is at a path, without reading it: a store learns that its file is a folder or far larger
// than it can hold before it asks for the bytes.
CommandResult fs_stat(const Args& args, const CommandContext&) {
    return with_path(args, "path", [&](const std::string& path) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                return CommandResult::success(Json{{"kind", "missing"}, {"size", 0}});
            return os_failure(errno);
        }
        const char* kind = S_ISREG(info.st_mode) ? "file" : S_ISDIR(info.st_mode) ? "folder" : "other";
        return CommandResult::success(Json{{"kind", kind}, {"size", uint64_t(info.st_size)}});
    });
}

CommandResult fs_is_file(const Args& args, const CommandContext&) {
    const std::string path = path_arg(args, "path");
    std::error_code ec;
    return CommandResult::success(is_usable_path(path) && fs::is_regular_file(path, ec));
}

CommandResult fs_is_folder(const Args& args, const CommandContext&) {
    const std::string path = path_arg(args, "path");
    std::error_code ec;
    return CommandResult::success(is_usable_path(path) && fs::is_directory(path, ec));
}

CommandResult fs_remove(const Args& args, const CommandContext&) {
    return with_entry(args, "path", [&](const std::string& path) {
        std::error_code ec;
        // The link's own status: a link to a folder is removed as a link, never followed.
        const auto status = fs::symlink_status(path, ec);
        if (ec || !fs::exists(status)) return CommandResult::success();
        if (fs::is_directory(status)) {
            // However deep the tree: a theme pack or plugin folder may hold thousands of levels.
            if (auto error = remove_tree(path)) return CommandResult::failure(*error);
        } else {
            fs::remove(path, ec);
        }
        // The same words as a failed write: a read-only or full disk stops both alike.
        if (ec) return CommandResult::failure(write_error_text(ec.value()));
        return CommandResult::success();
    });
}

CommandResult fs_mkdir(const Args& args, const CommandContext& ctx) {
    return with_path(args, "path", [&](const std::string& path) {
        std::error_code ec;
        fs::create_directories(path, ec);
        if (ec) return os_failure(ec);
        for (fs::path folder = fs::path(path).lexically_normal(); in_data_folder(ctx, folder);
             folder = folder.parent_path()) {
            // Never through a link: a folder it points to is not the app's to tighten.
            if (!fs::is_symlink(fs::symlink_status(folder, ec))) ::chmod(folder.c_str(), kPrivateFolderMode);
            if (folder == folder.parent_path()) break;
        }
        return CommandResult::success();
    });
}

CommandResult fs_copy_file(const Args& args, const CommandContext& ctx) {
    const std::string src = path_arg(args, "src");
    const std::string dest_text = path_arg(args, "dest");
    auto dest = is_usable_path(dest_text) ? entry_path(dest_text) : std::nullopt;
    if (!is_usable_path(src) || !dest) return CommandResult::failure(kInvalidPath);
    RegularFile from;
    if (auto error = open_regular_file(src, from)) return CommandResult::failure(*error);
    // Written beside the destination and renamed onto it: a link there is replaced, not written
    // through, and a failed copy leaves the old file whole.
    const mode_t mode = in_data_folder(ctx, *dest) ? kPrivateFileMode : from.info.st_mode & 07777;
    auto error = write_atomic_with(*dest, mode, [&](int to) -> std::optional<std::string> {
        if (::fchmod(to, mode) != 0) return std::strerror(errno);
        return copy_all(from.fd, to);
    });
    if (error) return CommandResult::failure(*error);
    return CommandResult::success();
}

CommandResult fs_read_dir(const Args& args, const CommandContext&) {
    return with_path(args, "path", [&](const std::string& path) {
        std::error_code ec;
        fs::directory_iterator entries(path, ec);
        if (ec) return os_failure(ec);
        Json names = Json::array();
        for (; entries != fs::directory_iterator(); entries.increment(ec)) {
            if (ec) break;
            std::string name = entries->path().filename().native();
            if (valid_utf8(name)) names.push_back(std::move(name));
        }
        return CommandResult::success(std::move(names));
    });
}

CommandResult fs_rename(const Args& args, const CommandContext&) {
    auto entry = [&](const char* key) {
        const std::string path = path_arg(args, key);
        return is_usable_path(path) ? entry_path(path) : std::nullopt;
    };
    const auto src = entry("src"), dest = entry("dest");
    if (!src || !dest) return CommandResult::failure(kInvalidPath);
    if (::rename(src->c_str(), dest->c_str()) != 0) return os_failure(errno);
    return CommandResult::success();
}

CommandResult fs_create_exclusive(const Args& args, const CommandContext&) {
    return with_entry(args, "path", [&](const std::string& path) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) return CommandResult::success(false);
            return os_failure(errno);
        }
        ::close(fd);
        return CommandResult::success(true);
    });
}

}  // namespace

// Off the main thread, whatever size a file has; in arrival order, so that a write and the rename
// or read that the UI sends after it without waiting are never reordered.
std::vector<CommandRow> fs_util_commands() {
    return {
        {.name = "fs_write_file",
         .args = {required_arg("path", ArgType::Text), required_arg("content", ArgType::AnyJson),
                  required_arg("isBinary", ArgType::Boolean), optional_arg("append", ArgType::Boolean)},
         .runs = Runs::InOrder,
         .handler = fs_write_file},
        {.name = "fs_write_body",
         .args = {required_arg("path", ArgType::Text)},
         .runs = Runs::InOrder,
         .handler = fs_write_body,
         .takes_body = true},
        {.name = "fs_read_file",
         .args = {required_arg("path", ArgType::Text), optional_arg("encoding", ArgType::Text),
                  optional_arg("maxBytes", ArgType::UnsignedInt)},
         .runs = Runs::InOrder,
         .handler = fs_read_file},
        {.name = "fs_read_head",
         .args = {required_arg("path", ArgType::Text), required_arg("length", ArgType::UnsignedInt)},
         .runs = Runs::InOrder,
         .handler = fs_read_head},
        {.name = "fs_stat", .args = {required_arg("path", ArgType::Text)}, .runs = Runs::InOrder, .handler = fs_stat},
        {.name = "fs_is_file",
         .args = {required_arg("path", ArgType::Text)},
         .runs = Runs::InOrder,
         .handler = fs_is_file},
        {.name = "fs_is_folder",
         .args = {required_arg("path", ArgType::Text)},
         .runs = Runs::InOrder,
         .handler = fs_is_folder},
        {.name = "fs_remove",
         .args = {required_arg("path", ArgType::Text)},
         .runs = Runs::InOrder,
         .handler = fs_remove},
        {.name = "fs_mkdir", .args = {required_arg("path", ArgType::Text)}, .runs = Runs::InOrder, .handler = fs_mkdir},
        {.name = "fs_copy_file",
         .args = {required_arg("src", ArgType::Text), required_arg("dest", ArgType::Text)},
         .runs = Runs::InOrder,
         .handler = fs_copy_file},
        {.name = "fs_read_dir",
         .args = {required_arg("path", ArgType::Text)},
         .runs = Runs::InOrder,
         .handler = fs_read_dir},
        {.name = "fs_rename",
         .args = {required_arg("src", ArgType::Text), required_arg("dest", ArgType::Text)},
         .runs = Runs::InOrder,
         .handler = fs_rename},
        {.name = "fs_create_exclusive",
         .args = {required_arg("path", ArgType::Text)},
         .runs = Runs::InOrder,
         .handler = fs_create_exclusive},
    };
}

}  // namespace ulvo
