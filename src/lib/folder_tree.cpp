#include "lib/folder_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace ulvo {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string os_error() { return std::strerror(errno); }

struct Level {
    std::string name;  // the folder's name in its parent
    dev_t device;
    ino_t inode;
};

// The first sub-folder left in the folder after every other entry in it was unlinked; an empty
// name when none is left.
std::optional<std::string> clear_files(int folder, std::string& subfolder) {
    // A descriptor of its own: a duplicate would share the read position, and a folder is listed
    // again from its start each time the walk comes back to it.
    const int listing_fd = ::openat(folder, ".", kFolderFlags);
    if (listing_fd < 0) return os_error();
    DIR* listing = ::fdopendir(listing_fd);
    if (!listing) {
        ::close(listing_fd);
        return os_error();
    }
    subfolder.clear();
    std::optional<std::string> error;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            error = os_error();
            break;
        }
        if (S_ISDIR(info.st_mode)) {
            subfolder = name;
            break;
        }
        if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
            error = os_error();
            break;
        }
    }
    ::closedir(listing);
    return error;
}

// Walks down to the deepest folder with one descriptor, and back up through "..", checked against
// the folder it came from so that a tree moved meanwhile is never left for a stranger's parent.
std::optional<std::string> remove_folder_contents(int top, const struct stat& top_info) {
    std::vector<Level> path{{"", top_info.st_dev, top_info.st_ino}};
    int current = top;
    for (;;) {
        std::string subfolder;
        if (auto error = clear_files(current, subfolder)) {
            if (current != top) ::close(current);
            return error;
        }
        if (!subfolder.empty()) {
            const int child = ::openat(current, subfolder.c_str(), kFolderFlags);
            if (child < 0) {
                const std::string error = os_error();
                if (current != top) ::close(current);
                return error;
            }
            struct stat info {};
            ::fstat(child, &info);
            if (current != top) ::close(current);
            current = child;
            path.push_back({subfolder, info.st_dev, info.st_ino});
            continue;
        }
        if (path.size() == 1) return std::nullopt;
        const Level done = path.back();
        path.pop_back();
        int parent = top;
        if (path.size() > 1) {
            parent = ::openat(current, "..", kFolderFlags);
            struct stat info {};
            if (parent < 0 || ::fstat(parent, &info) != 0 || info.st_dev != path.back().device ||
                info.st_ino != path.back().inode) {
                if (parent >= 0) ::close(parent);
                ::close(current);
                return std::string("folder moved while being removed");
            }
        }
        ::close(current);
        current = parent;
        if (::unlinkat(current, done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            const std::string error = os_error();
            if (current != top) ::close(current);
            return error;
        }
    }
}

}  // namespace

std::optional<std::string> remove_tree(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? std::nullopt : std::optional(os_error());
    if (!S_ISDIR(info.st_mode)) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return os_error();
        return std::nullopt;
    }
    const int top = ::open(path.c_str(), kFolderFlags);
    if (top < 0) return os_error();
    struct stat opened {};
    if (::fstat(top, &opened) != 0 || opened.st_ino != info.st_ino || opened.st_dev != info.st_dev) {
        ::close(top);
        return std::string("folder moved while being removed");
    }
    auto error = remove_folder_contents(top, opened);
    ::close(top);
    if (error) return error;
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return os_error();
    return std::nullopt;
}

}  // namespace ulvo
