/*
 * Writes files so that a target is always replaced whole. write_atomic_with registers a uniquely
 * named temporary file beside the target in a process-wide list, fills it, flushes and closes it,
 * then renames it onto the target and flushes the folder. The temporary file is unlinked when any
 * step fails. The shared list lets abandon_atomic_writes remove every unfinished temporary file
 * and refuse new writes at exit. Error texts put a user-facing reason before the system's
 * description for some error codes.
 */
#include "lib/atomic_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace ulvo {

namespace {

std::string os_error(int code) { return write_error_text(code); }

// Codes without a user-facing reason give null, and write_error_text then uses the system's
// description alone.
const char* write_failure_reason(int code) {
    switch (code) {
        case EROFS:
            return "磁盘为只读";
        case ENOSPC:
            return "磁盘已满";
        case EDQUOT:
            return "磁盘配额已用完";
        case EACCES:
        case EPERM:
            return "没有权限";
        case EFBIG:
            return "文件超过了允许的大小";
        case ECANCELED:
            return "程序正在退出";
        default:
            return nullptr;
    }
}

// Unique temporary names within the process; only ever grows.
uint64_t next_write_sequence() {
    static std::atomic<uint64_t> sequence{0};
    // fetch_add returns the previous value, so the first write gets 0. Together with the process
    // id, this keeps temporary names unique within the process.
    return sequence.fetch_add(1);
}

std::optional<std::string> write_all(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    // Partial writes are continued from where they stopped, and EINTR is retried. Any other error
    // ends the loop with its text.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        done += static_cast<size_t>(n);
    }
    return std::nullopt;
}

// The temporary files of the writes under way. A file is created under the lock, so a write can
// never make one after the process has given its writes up.
class WritesUnderWay {
  public:
    static WritesUnderWay& instance() {
        static WritesUnderWay writes;
        return writes;
    }

    int open(const std::filesystem::path& temp, mode_t mode) {
        std::lock_guard lock(mutex_);
        // ECANCELED is set so the caller's os_error turns the refusal into the exit reason.
        if (abandoned_) {
            errno = ECANCELED;
            return -1;
        }
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
        // Only files that were actually created are registered, so the list never names a path
        // this process did not make.
        if (fd >= 0) temps_.insert(temp.native());
        return fd;
    }

    void finished(const std::filesystem::path& temp) {
        std::lock_guard lock(mutex_);
        temps_.erase(temp.native());
    }

    size_t count() {
        std::lock_guard lock(mutex_);
        return temps_.size();
    }

    void abandon() {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        // After this, open refuses every write. A later finished() erases a name that is already
        // gone, which does nothing.
        for (const auto& temp : temps_) ::unlink(temp.c_str());
        temps_.clear();
    }

  private:
    std::mutex mutex_;
    std::set<std::string> temps_;
    bool abandoned_ = false;
};

}  // namespace

size_t atomic_writes_under_way() { return WritesUnderWay::instance().count(); }

void abandon_atomic_writes() { WritesUnderWay::instance().abandon(); }

std::string write_error_text(int code) {
    const char* reason = write_failure_reason(code);
    // For example, ENOSPC gives its disk-full reason, then the full-width colon, then strerror's
    // text.
    return reason ? std::string(reason) + "：" + std::strerror(code) : std::string(std::strerror(code));
}

std::string write_error_reason(const std::string& error_text) {
    static const std::string kSeparator = "：";
    const auto at = error_text.find(kSeparator);
    // The text is split at the first full-width colon. When there is none, or it comes first, the
    // whole text is returned, as for a code without a reason.
    return at == std::string::npos || at == 0 ? error_text : error_text.substr(0, at);
}

namespace {

// Never through a link planted at the temporary name: the content would land wherever it points.
int open_new(const std::filesystem::path& path, mode_t mode) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
}

std::optional<std::string> fill_synced(int fd, const std::function<std::optional<std::string>(int fd)>& fill) {
    // The descriptor is always closed, even after a failed fill. The first error seen is the one
    // returned.
    auto error = fill(fd);
    // Without the flush a crash right after the rename could leave an empty or short target.
    if (!error && ::fsync(fd) != 0) error = os_error(errno);
    if (::close(fd) != 0 && !error) error = os_error(errno);
    return error;
}

std::optional<std::string> create_synced(const std::filesystem::path& path, mode_t mode,
                                         const std::function<std::optional<std::string>(int fd)>& fill) {
    int fd = open_new(path, mode);
    if (fd < 0) return os_error(errno);
    return fill_synced(fd, fill);
}

// The write's own part of the temporary file's life: it leaves the list of writes under way
// however the write ends.
class UnderWay {
  public:
    explicit UnderWay(std::filesystem::path temp) : temp_(std::move(temp)) {}
    ~UnderWay() { WritesUnderWay::instance().finished(temp_); }
    UnderWay(const UnderWay&) = delete;
    UnderWay& operator=(const UnderWay&) = delete;

  private:
    std::filesystem::path temp_;
};

}  // namespace

std::optional<std::string> write_file_synced(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                                             mode_t mode) {
    return create_synced(path, mode, [bytes](int fd) { return write_all(fd, bytes); });
}

std::optional<std::string> append_file_synced(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                                              mode_t mode) {
    // O_APPEND places every write at the current end. fdatasync flushes the data but not
    // necessarily every metadata change.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return os_error(errno);
    auto error = write_all(fd, bytes);
    if (!error && ::fdatasync(fd) != 0) error = os_error(errno);
    if (::close(fd) != 0 && !error) error = os_error(errno);
    return error;
}

void sync_folder(const std::filesystem::path& folder) {
    // Failures are ignored here. An empty folder means the current directory, as with a bare file
    // name.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::filesystem::path atomic_temp_path(const std::filesystem::path& target, uint64_t sequence) {
    // For example, target "lib.json", pid 4321 and sequence 7 give "lib.json.4321-7.tmp".
    const std::string suffix = "." + std::to_string(::getpid()) + "-" + std::to_string(sequence) + ".tmp";
    std::string name = target.filename().native();
    // Wherever the target's name fits the temporary one must fit too: a name near the limit gives
    // up its tail to the suffix instead of failing the write.
    const auto folder = target.parent_path();
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    // When pathconf gives no limit, 255 is used. For example, a 250-byte name with an 11-byte
    // suffix is 261 bytes, over 255, so the name is cut to 244 bytes.
    const size_t name_max = limit > 0 ? size_t(limit) : 255;
    if (name.size() + suffix.size() > name_max) name.resize(name_max > suffix.size() ? name_max - suffix.size() : 0);
    return target.parent_path() / (name + suffix);
}

std::optional<std::string> write_atomic(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                                        mode_t mode) {
    return write_atomic_with(target, mode, [bytes](int fd) { return write_all(fd, bytes); });
}

std::optional<std::string> write_atomic_with(const std::filesystem::path& target, mode_t mode,
                                             const std::function<std::optional<std::string>(int fd)>& fill) {
    const auto temp = atomic_temp_path(target, next_write_sequence());
    int fd = WritesUnderWay::instance().open(temp, mode);
    if (fd < 0) return os_error(errno);
    // The guard is made only after a successful open, so every return below takes the temporary
    // file off the list.
    UnderWay under_way(temp);
    // fill_synced has already closed the descriptor, so only the temporary file is left to remove.
    if (auto error = fill_synced(fd, fill)) {
        ::unlink(temp.c_str());
        return error;
    }

    using std::chrono::milliseconds;
    // The first rename is tried at once. Only the errno of the last failed try is reported.
    const milliseconds pauses[] = {milliseconds(0), milliseconds(20), milliseconds(40)};
    int last_error = 0;
    for (auto pause : pauses) {
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
        if (::rename(temp.c_str(), target.c_str()) == 0) {
            sync_folder(target.parent_path());
            return std::nullopt;
        }
        last_error = errno;
    }
    ::unlink(temp.c_str());
    return os_error(last_error);
}

}  // namespace ulvo
