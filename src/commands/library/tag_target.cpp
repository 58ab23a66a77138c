#include "commands/library/tag_target.hpp"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "commands/library/tag_reasons.hpp"

namespace ulvo {

namespace {

constexpr const char* kHardLinksText = "文件有多个硬链接，写入后其他链接不会改变，未写入标签：";
constexpr const char* kBusyText = "另一个程序一直在写入这个文件的标签，未写入标签：";

// Longer than another copy of the player may spend on one write (its worker's deadline and the
// copy around it); a lock held longer than this belongs to a writer that is stuck.
constexpr auto kLockWaitLimit = std::chrono::seconds(240);
constexpr auto kLockPollInterval = std::chrono::milliseconds(20);
// A writer that gets the lock after another one replaced the file opens the new file and locks
// that; a file replaced over and over is given up on.
constexpr int kMaxReopens = 16;

// A file system without locks (some network and FUSE mounts) says so instead of locking.
bool locks_unsupported(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL; }

enum class Lock { Held, Unsupported, Busy, Failed };

// The lock is polled rather than waited for, so a stuck writer elsewhere costs a refusal instead
// of a thread.
Lock lock_within_limit(int fd) {
    const auto give_up = std::chrono::steady_clock::now() + kLockWaitLimit;
    while (true) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock::Held;
        const int error = errno;
        if (locks_unsupported(error)) return Lock::Unsupported;
        if (error != EWOULDBLOCK && error != EINTR) return Lock::Failed;
        if (std::chrono::steady_clock::now() >= give_up) return Lock::Busy;
        std::this_thread::sleep_for(kLockPollInterval);
    }
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

std::optional<std::string> real_location(const std::string& path, std::string& real) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return "无法读取音频文件（" + tag_reasons::system(errno) + "），未写入标签：" + path;
    real = resolved.get();
    return std::nullopt;
}

std::optional<std::string> claim_tag_target(const std::string& real, const std::string& path, TagTarget& target) {
    target.path = real;
    for (int attempt = 0; attempt < kMaxReopens; ++attempt) {
        RegularFile& file = target.file;
        if (file.fd >= 0) ::close(file.fd);
        file.fd = -1;
        if (auto error = open_regular_file(real, file)) {
            const std::string reason =
                *error == kNotRegularFile ? tag_reasons::kNotRegularFile : tag_reasons::system(file.open_error);
            return "无法读取音频文件（" + reason + "），未写入标签：" + path;
        }
        const Lock lock = lock_within_limit(file.fd);
        if (lock == Lock::Busy) return kBusyText + path;
        if (lock == Lock::Failed) return tag_reasons::write_failed(errno, path);
        struct stat now {};
        // The writer this one waited for has renamed its copy over the file: the lock is on the
        // file it replaced.
        if (::fstat(file.fd, &file.info) != 0 || ::stat(real.c_str(), &now) != 0)
            return tag_reasons::write_failed(errno, path);
        if (!same_file(file.info, now)) continue;
        if (file.info.st_nlink > 1) return kHardLinksText + path;
        return std::nullopt;
    }
    return kBusyText + path;
}

bool still_as_claimed(const TagTarget& target) {
    struct stat now {};
    if (::lstat(target.path.c_str(), &now) != 0) return false;
    const auto& then = target.file.info;
    // The change time too: a program that rewrites the file in place and sets its modification
    // time back leaves size and time as they were, but no program can set the change time.
    return same_file(now, then) && now.st_size == then.st_size && now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == then.st_mtim.tv_nsec && now.st_ctim.tv_sec == then.st_ctim.tv_sec &&
           now.st_ctim.tv_nsec == then.st_ctim.tv_nsec;
}

}  // namespace ulvo
