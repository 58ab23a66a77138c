#include "commands/library/working_copy.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <vector>

namespace ulvo {

namespace {

constexpr std::string_view kPrefix = ".ulvo-tag-";
constexpr size_t kUniqueLength = 6;
constexpr size_t kMaxExtensionLength = 16;
// Far longer than copying and tagging even a large file takes, so only copies whose writer is gone
// are old enough.
constexpr time_t kStaleAfterSeconds = 10 * 60;

bool letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool all_letters_or_digits(std::string_view text) {
    for (char c : text)
        if (!letter_or_digit(c)) return false;
    return true;
}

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

void remove_stale_working_copy(int folder_fd, const std::string& name) {
    if (!is_working_copy_name(name)) return;
    struct stat info {};
    if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return;
    if (std::time(nullptr) - info.st_mtim.tv_sec < kStaleAfterSeconds) return;
    ::unlinkat(folder_fd, name.c_str(), 0);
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
