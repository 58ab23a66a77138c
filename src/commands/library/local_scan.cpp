/*
 * Walks a music folder through open folder descriptors and collects each regular file whose
 * lower-cased extension is listed, with its size and modification time. scan_folder opens the
 * chosen folder, following a link there. Walk::folder reads and sorts a folder's names and hands
 * each one to entry, which opens subfolders relative to their parent and recurses into them.
 * Entries that are links, excluded, or deeper than kMaxDepth are skipped.
 */
#include "commands/library/local_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "commands/library/working_copy.hpp"
#include "lib/byte_path.hpp"

namespace ulvo::local {

namespace {

constexpr int kMaxDepth = 16;

std::string lower_ascii(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

uint64_t mtime_ms(const struct stat& info) {
    // Times before the epoch give 0. For example, 5 s and 250000000 ns give 5250 ms.
    if (info.st_mtim.tv_sec < 0) return 0;
    return uint64_t(info.st_mtim.tv_sec) * 1000 + uint64_t(info.st_mtim.tv_nsec) / 1000000;
}

class Walk {
  public:
    Walk(const std::vector<std::string>& excluded, const std::vector<std::string>& extensions) {
        // Exclusions are normalised once, so each entry only has to compute its own key.
        for (const auto& path : excluded) excluded_.push_back(exclusion_key(path));
        for (const auto& extension : extensions) extensions_.push_back(lower_ascii(extension));
    }

    // Reads one folder (an open descriptor) and everything below it.
    void folder(int fd, const std::string& bytes, int depth) {
        DIR* dir = ::fdopendir(fd);
        // When fdopendir fails, no DIR owns the descriptor, so it is closed here.
        if (dir == nullptr) {
            ::close(fd);
            return;
        }
        std::vector<std::string> names;
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        // Name order keeps the list the same from one scan to the next.
        std::sort(names.begin(), names.end());
        // Entries are opened relative to dirfd(dir), so this loop must finish before closedir
        // releases that descriptor.
        for (const auto& name : names) this->entry(::dirfd(dir), bytes, name, depth);
        ::closedir(dir);
    }

    std::vector<FoundFile> files;

  private:
    void entry(int parent, const std::string& parent_bytes, const std::string& name, int depth) {
        // A tag write's working copy is never a track; one its writer left behind is removed here.
        if (is_working_copy_name(name)) {
            remove_stale_working_copy(parent, name);
            return;
        }
        // The slash is skipped when the parent already ends in one, so "/" plus "a" gives "/a" and
        // "/music" plus "a" gives "/music/a".
        const std::string bytes = parent_bytes + (parent_bytes.ends_with('/') ? "" : "/") + name;
        const std::string text = path_to_text(bytes);
        if (excluded(text)) return;
        struct stat info {};
        // AT_SYMLINK_NOFOLLOW reports a link as a link, which is neither a folder nor a regular
        // file, so it is skipped.
        if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
        if (S_ISDIR(info.st_mode)) {
            // The chosen folder is depth 0, so folders down to depth 16 are read.
            if (depth + 1 > kMaxDepth) return;
            const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) folder(fd, bytes, depth + 1);
        } else if (S_ISREG(info.st_mode) && wanted(name)) {
            files.push_back({text, uint64_t(info.st_size), mtime_ms(info)});
        }
    }

    bool excluded(const std::string& text) const {
        if (excluded_.empty()) return false;
        const std::string key = exclusion_key(text);
        return std::any_of(excluded_.begin(), excluded_.end(),
                           [&](const std::string& excluded) { return is_excluded(key, excluded); });
    }

    bool wanted(const std::string& name) const {
        // The extension keeps its dot and comes from the last one, so "Song.Live.MP3" gives
        // ".mp3".
        const auto dot = name.rfind('.');
        if (dot == std::string::npos) return false;
        const std::string extension = lower_ascii(name.substr(dot));
        return std::find(extensions_.begin(), extensions_.end(), extension) != extensions_.end();
    }

    std::vector<std::string> excluded_, extensions_;
};

}  // namespace

std::string exclusion_key(const std::string& path) {
    const auto last = path.find_last_not_of('/');
    // A path of only slashes becomes "/", while an empty path stays empty. For example, "/a//"
    // gives "/a".
    if (last == std::string::npos) return path.empty() ? path : "/";
    return path.substr(0, last + 1);
}

bool is_excluded(const std::string& entry_key, const std::string& excluded_key) {
    if (entry_key == excluded_key) return true;
    if (!entry_key.starts_with(excluded_key)) return false;
    // The boundary check lets "/music" exclude "/music/x" but not "/musicals". The index is valid
    // because equal keys returned earlier.
    return excluded_key.ends_with('/') || entry_key[excluded_key.size()] == '/';
}

ScanOutcome scan_folder(const std::string& folder, const std::vector<std::string>& excluded,
                        const std::vector<std::string>& extensions) {
    const std::string bytes = resolve_text_path(folder);
    // The chosen folder itself may be a link (a music folder on another disk): it is followed.
    const int fd = ::open(bytes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The error carries the system's text and the folder, and no files are returned.
    if (fd < 0) return {{}, std::string(std::strerror(errno)) + ": " + path_display_text(folder)};
    Walk walk(excluded, extensions);
    walk.folder(fd, bytes, 0);
    return {std::move(walk.files), std::nullopt};
}

}  // namespace ulvo::local
