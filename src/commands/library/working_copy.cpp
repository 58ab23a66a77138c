#include "commands/library/working_copy.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

namespace ulvo {

namespace {

constexpr std::string_view kPrefix = ".ulvo-tag-";
constexpr size_t kUniqueLength = 6;
constexpr size_t kMaxExtensionLength = 16;
// Far longer than copying and tagging even a large file takes: on a file system without locks, a
// copy this old has no writer any more.
constexpr time_t kUnlockedStaleAfterSeconds = 10 * 60;

bool letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool all_letters_or_digits(std::string_view text) {
    for (char c : text)
        if (!letter_or_digit(c)) return false;
    return true;
}

// A file system without locks (some network and FUSE mounts) says so instead of locking.
bool locks_unsupported() { return errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL; }

}  // namespace

std::string working_copy_template(const std::string& extension) {
    return std::string(kPrefix) + std::string(kUniqueLength, 'X') + extension;
}

bool is_working_copy_name(std::string_view name) {
    if (!name.starts_with(kPrefix)) return false;
    name.remove_prefix(kPrefix.size());
    if (name.size() < kUniqueLength || !all_letters_or_digits(name.substr(0, kUniqueLength))) return false;
    const auto extension = name.substr(kUniqueLength);
    if (extension.empty()) return true;
    return extension[0] == '.' && extension.size() >= 2 && extension.size() <= kMaxExtensionLength + 1 &&
           all_letters_or_digits(extension.substr(1));
}

bool lock_working_copy(int fd) {
    // Where nobody can lock, nobody takes the copy for a leftover by its lock either.
    if (::flock(fd, LOCK_EX) != 0 && !locks_unsupported()) return false;
    struct stat info {};
    // A clean-up that came between the copy's creation and the lock has removed it.
    return ::fstat(fd, &info) == 0 && info.st_nlink > 0;
}

void remove_stale_working_copy(int folder_fd, const std::string& name) {
    if (!is_working_copy_name(name)) return;
    struct stat info {};
    if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return;
    const int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat opened {
    }, now{};
    // The lock goes with its writer, whichever way that ends; a copy nobody holds is a leftover.
    // Without locks, only a copy older than any write is.
    const bool left_over =
        ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        (::flock(fd, LOCK_EX | LOCK_NB) == 0 ||
         (locks_unsupported() && std::time(nullptr) - opened.st_mtim.tv_sec >= kUnlockedStaleAfterSeconds));
    if (left_over && ::fstatat(folder_fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_ino == opened.st_ino && now.st_dev == opened.st_dev)
        ::unlinkat(folder_fd, name.c_str(), 0);
    ::close(fd);
}

void remove_stale_working_copies(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir))
        if (is_working_copy_name(entry->d_name)) names.emplace_back(entry->d_name);
    for (const auto& name : names) remove_stale_working_copy(::dirfd(dir), name);
    ::closedir(dir);
}

}  // namespace ulvo
