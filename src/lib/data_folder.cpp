/*
 * Keeps the app's folders owner-only and removes temporary files left by writers that died. tidy
 * walks a folder with lstat, so links are neither followed nor changed. It sets each folder to
 * 0700 and each regular file to 0600, descending to a fixed depth. When given a settle time, it
 * unlinks stale temporaries instead of tightening them. The public functions differ only in which
 * roots they start from and whether removal is on. Failures on single entries are skipped rather
 * than reported.
 */
#include "lib/data_folder.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace ulvo {

namespace {

namespace fs = std::filesystem;

// Depth is 1 for the root's children, so entries down to eight levels below the root are handled
// and folders at the eighth level are tightened but not entered.
constexpr int kMaxDepth = 8;

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The writer's process id of a temporary name that write_atomic made, or 0.
pid_t atomic_temp_writer(std::string_view name) {
    // Example: "library.json.4821-3.tmp" loses ".tmp", the digits "3" after the last dash are
    // checked and dropped, and "4821" after the last dot is returned.
    if (!name.ends_with(".tmp")) return 0;
    name.remove_suffix(4);
    const auto dash = name.rfind('-');
    if (dash == std::string_view::npos || !all_digits(name.substr(dash + 1))) return 0;
    name = name.substr(0, dash);
    const auto dot = name.rfind('.');
    // name.size() - dot counts the dot too, so the process id may have at most ten digits.
    if (dot == std::string_view::npos || !all_digits(name.substr(dot + 1)) || name.size() - dot > 11) return 0;
    return pid_t(std::stol(std::string(name.substr(dot + 1))));
}

// Signal 0 only tests for existence; EPERM means the process exists but belongs to someone else,
// so it counts as alive.
bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

bool is_stale_temporary(const fs::path& file, const struct stat& info, std::chrono::seconds settled) {
    const std::string name = file.filename().string();
    // A name carrying this process's own id is kept, since this process may still be writing it; a
    // name that does not parse gives 0 and falls through to the fixed-name rule.
    if (const pid_t writer = atomic_temp_writer(name)) return writer != ::getpid() && !process_alive(writer);
    // The configuration store's fixed temporary names carry no process id: only an old one is
    // surely abandoned.
    if (!name.ends_with(".json.tmp")) return false;
    // With the default 30 seconds, a file last modified 31 seconds ago is removed and one modified
    // 30 seconds ago is kept.
    return ::time(nullptr) - info.st_mtime > settled.count();
}

void tighten(const fs::path& path, const struct stat& info, mode_t wanted) {
    // Only the permission bits, including setuid, setgid and sticky, are compared, so an entry
    // already at the wanted mode costs no chmod.
    if ((info.st_mode & 07777) != wanted) ::chmod(path.c_str(), wanted);
}

// `settled` of nullopt: only tighten, remove nothing (folders whose files others name).
void tidy(const fs::path& folder, int depth, std::optional<std::chrono::seconds> settled) {
    std::error_code ec;
    // The error-code form ends the loop at the first listing failure instead of throwing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        struct stat info {};
        // lstat reports a link as a link, so neither branch below matches it and its target is
        // left alone; an entry that vanished meanwhile is skipped.
        if (::lstat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            tighten(path, info, kPrivateFolderMode);
            if (depth < kMaxDepth) tidy(path, depth + 1, settled);
        } else if (S_ISREG(info.st_mode)) {
            // Temporaries of live writers are not stale and are tightened like any other file.
            if (settled && is_stale_temporary(path, info, *settled))
                ::unlink(path.c_str());
            else
                tighten(path, info, kPrivateFileMode);
        }
    }
}

}  // namespace

bool is_inside(const fs::path& path, const fs::path& folder) {
    if (folder.empty()) return false;
    const fs::path normal = path.lexically_normal();
    const fs::path base = folder.lexically_normal();
    auto relative = normal.lexically_relative(base);
    // The folder itself gives ".", which counts as inside. Example with folder /a: /a/b/../c
    // normalises to /a/c, relative "c", inside; /a/../x gives "../x", outside. Paths that cannot
    // be related, such as one absolute and one relative, give an empty result and count as
    // outside.
    return !relative.empty() && *relative.begin() != "..";
}

void tidy_data_folder(const fs::path& root, std::chrono::seconds settled) {
    struct stat info {};
    // The root must be a real folder, not a link to one.
    if (root.empty() || ::lstat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    tighten(root, info, kPrivateFolderMode);
    tidy(root, 1, settled);
}

void tighten_folder(const fs::path& folder) {
    struct stat info {};
    if (!folder.empty() && ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        tighten(folder, info, kPrivateFolderMode);
}

void tighten_tree(const fs::path& root) {
    struct stat info {};
    if (root.empty() || ::lstat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    tighten(root, info, kPrivateFolderMode);
    tidy(root, 1, std::nullopt);
}

void make_private_folders(const AppPaths& paths) {
    for (const auto& folder : {paths.user_data, paths.cache, paths.web_data, paths.web_cache}) {
        if (folder.empty()) continue;
        std::error_code ec;
        fs::create_directories(folder.parent_path(), ec);
        // mkdir with 0700 makes the last level private from the moment it exists; an existing
        // folder (EEXIST) is tightened instead, and any other failure skips it.
        if (::mkdir(folder.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) continue;
        tighten_folder(folder);
    }
}

void tidy_data_folder_in_background(const AppPaths& paths) {
    // The paths are captured by copy because the detached thread may outlive the caller's object,
    // and nothing waits for it.
    std::thread([paths] {
        tidy_data_folder(paths.user_data);
        tighten_tree(paths.cache);
        // Web view files made by an earlier version, before these folders were private.
        tighten_tree(paths.web_data);
        tighten_tree(paths.web_cache);
    }).detach();
}

}  // namespace ulvo
