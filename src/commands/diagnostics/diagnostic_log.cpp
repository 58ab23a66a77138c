#include "commands/diagnostics/diagnostic_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <vector>

#include "lib/atomic_write.hpp"
#include "lib/utf8_repair.hpp"

namespace ulvo {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoFolder = "无法获取日志目录";

std::optional<std::string> serialise(const Json& value) {
    try {
        return value.dump();
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

// The line that is written for an entry: its compact text, or the marker when it is too large.
std::optional<std::string> line_for(const Json& entry) {
    auto text = serialise(entry);
    if (!text) return std::nullopt;
    if (text->size() > kLogEntryCap) {
        text = serialise(Json{{"event", "entry-too-large"},
                              {"originalBytes", text->size()},
                              {"source", "diagnostics"},
                              {"timestampMs", now_ms()}});
        if (!text) return std::nullopt;
    }
    *text += '\n';
    return text;
}

uint64_t size_or_zero(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

bool is_present(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// Anything at a log file's place that is not a regular file (a FIFO, a folder, a link) is put
// aside under "<name>.corrupt-<milliseconds>", so that the log goes on in a new file.
bool move_aside(const fs::path& path) {
    fs::path target = path;
    target += ".corrupt-" + std::to_string(now_ms());
    return ::rename(path.c_str(), target.c_str()) == 0 || errno == ENOENT;
}

bool is_regular_entry(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool remove_if_present(const fs::path& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    // A folder cannot be unlinked; it still must not stop the rotation.
    return !is_regular_entry(path) && move_aside(path);
}

// The file opened for appending, or -1. Never blocks (a FIFO without a reader fails at once, one
// with a reader is refused after the open) and never follows a link.
int open_for_append(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Creates each missing folder of the path private to the user.
bool make_private_folders(const fs::path& folder) {
    fs::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0) continue;
        std::error_code ec;
        if (errno != EEXIST || !fs::is_directory(partial, ec)) return false;
    }
    return true;
}

bool write_all(int fd, const std::string& line) {
    size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

enum class ReadOutcome { Read, Missing, Failed };

bool read_exactly(int fd, std::string& into, uint64_t offset, uint64_t length) {
    const size_t start = into.size();
    into.resize(start + length);
    uint64_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, into.data() + start + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;  // the file shrank meanwhile
        done += uint64_t(n);
    }
    into.resize(start + done);
    return true;
}

// A log file opened for reading with its size at that moment, or why not. Anything but a regular
// file counts as missing and is never opened in a blocking way.
struct OpenedFile {
    int fd = -1;
    uint64_t size = 0;
    ReadOutcome outcome = ReadOutcome::Missing;
};

OpenedFile open_for_reading(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return {.outcome = is_present(path) && is_regular_entry(path) ? ReadOutcome::Failed : ReadOutcome::Missing};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {};
    }
    return {.fd = fd, .size = uint64_t(info.st_size), .outcome = ReadOutcome::Read};
}

// Appends the file's text, or only its newest lines when it is larger than a log file ever grows
// (a damaged or foreign file): reading it whole would hold up every reader for as long as it
// takes. Anything but a regular file is skipped as if missing.
ReadOutcome read_file(const fs::path& path, std::string& into) {
    const OpenedFile opened = open_for_reading(path);
    if (opened.outcome != ReadOutcome::Read) return opened.outcome;
    const int fd = opened.fd;
    const uint64_t size = opened.size;
    bool ok = true;
    if (size <= kLogReadLimit) {
        ok = read_exactly(fd, into, 0, size);
    } else {
        std::string tail;
        ok = read_exactly(fd, tail, size - kLogReadLimit, kLogReadLimit);
        // Start at a whole line; the skipped part is said, not silently dropped.
        const auto first_line = tail.find('\n');
        const size_t kept_from = first_line == std::string::npos ? 0 : first_line + 1;
        into += Json{{"event", "log-file-truncated"},
                     {"file", path.filename().string()},
                     {"skippedBytes", size - (tail.size() - kept_from)},
                     {"source", "diagnostics"}}
                    .dump() +
                '\n';
        into.append(tail, kept_from);
    }
    ::close(fd);
    return ok ? ReadOutcome::Read : ReadOutcome::Failed;
}

constexpr size_t kExportBuffer = 65536;
constexpr const char* kReadFailure = "无法读取日志文件";

// Where buffered bytes may be cut without splitting a UTF-8 sequence that the next buffer
// completes: before an incomplete sequence at the end, else at the end.
size_t utf8_cut(std::string_view bytes) {
    const size_t end = bytes.size();
    for (size_t back = 1; back <= 4 && back <= end; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[end - back]);
        if ((byte & 0xC0) == 0x80) continue;
        const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? end - back : end;
    }
    return end;
}

// Copies the first `size` bytes of `from` (the size it had when the export began: what is
// appended meanwhile belongs to the next export) to `to`, repairing UTF-8 on the way.
std::optional<std::string> copy_repaired(int from, uint64_t size, int to) {
    std::string pending;
    std::vector<char> buffer(kExportBuffer);
    uint64_t offset = 0;
    while (offset < size) {
        const auto wanted = size_t(std::min<uint64_t>(buffer.size(), size - offset));
        const ssize_t n = ::pread(from, buffer.data(), wanted, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return kReadFailure;
        if (n == 0) break;  // the file shrank meanwhile
        offset += uint64_t(n);
        pending.append(buffer.data(), size_t(n));
        const size_t cut = offset < size ? utf8_cut(pending) : pending.size();
        if (!write_all(to, repair_utf8(std::string_view(pending).substr(0, cut)))) return "无法写入导出文件";
        pending.erase(0, cut);
    }
    if (!pending.empty() && !write_all(to, repair_utf8(pending))) return "无法写入导出文件";
    return std::nullopt;
}

}  // namespace

uint64_t now_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

uint32_t process_id() { return static_cast<uint32_t>(::getpid()); }

fs::path DiagnosticLog::file(unsigned n) const {
    return folder_ / (n == 0 ? std::string("playback.log") : "playback." + std::to_string(n) + ".log");
}

LogError DiagnosticLog::ensure_folder() const {
    if (folder_.empty()) return kNoFolder;
    if (!make_private_folders(folder_)) return "无法创建日志目录";
    return std::nullopt;
}

LogError DiagnosticLog::rotate() const {
    const fs::path current = file(0), older = file(1), oldest = file(2);
    const bool ok = remove_if_present(oldest) && (!is_present(older) || ::rename(older.c_str(), oldest.c_str()) == 0) &&
                    remove_if_present(older) && (!is_present(current) || ::rename(current.c_str(), older.c_str()) == 0);
    if (!ok) return "日志轮转失败";
    return std::nullopt;
}

LogError DiagnosticLog::write_line(const std::string& line) const {
    int fd = open_for_append(file(0));
    if (fd < 0 && is_present(file(0)) && !is_regular_entry(file(0)) && move_aside(file(0)))
        fd = open_for_append(file(0));
    if (fd < 0) return "无法写入日志文件";
    const bool written = write_all(fd, line);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) return "无法写入日志文件";
    return std::nullopt;
}

LogError DiagnosticLog::append(const Json& entry) {
    const auto line = line_for(entry);
    if (!line) return "日志序列化失败";
    std::lock_guard guard(lock_);
    if (auto error = ensure_folder()) return error;
    if (size_or_zero(file(0)) + line->size() > kLogRotateLimit) {
        if (auto error = rotate()) return error;
    }
    return write_line(*line);
}

LogContent DiagnosticLog::read(const std::string& header_line) {
    std::lock_guard guard(lock_);
    if (folder_.empty()) return {.path = "", .content = "", .error = kNoFolder};
    std::string bytes = header_line + '\n';
    for (unsigned n : {2u, 1u, 0u}) {
        if (read_file(file(n), bytes) == ReadOutcome::Failed)
            return {.path = "", .content = "", .error = "无法读取日志文件"};
    }
    // A line torn by a crash must not make the whole log unreadable.
    return {.path = repair_utf8(file(0).string()), .content = repair_utf8(bytes), .error = std::nullopt};
}

LogError DiagnosticLog::export_to(const std::string& header_line, const fs::path& target, mode_t mode) {
    // The files are opened under the lock, so that the export sees one whole set, and copied
    // after it: a rotation or clear meanwhile renames or unlinks names, not the open files, and a
    // large copy never holds up the threads that log.
    std::vector<OpenedFile> files;
    struct Closer {
        std::vector<OpenedFile>& files;
        ~Closer() {
            for (const auto& file : files)
                if (file.fd >= 0) ::close(file.fd);
        }
    } closer{files};
    {
        std::lock_guard guard(lock_);
        if (folder_.empty()) return kNoFolder;
        for (unsigned n : {2u, 1u, 0u}) {
            files.push_back(open_for_reading(file(n)));
            if (files.back().outcome == ReadOutcome::Failed) return kReadFailure;
        }
    }
    return write_atomic_with(target, mode, [&](int fd) -> std::optional<std::string> {
        if (!write_all(fd, header_line + '\n')) return "无法写入导出文件";
        for (const auto& opened : files) {
            if (opened.fd < 0) continue;
            if (auto error = copy_repaired(opened.fd, opened.size, fd)) return error;
        }
        return std::nullopt;
    });
}

LogError DiagnosticLog::clear() {
    std::lock_guard guard(lock_);
    if (folder_.empty()) return kNoFolder;
    for (unsigned n : {0u, 1u, 2u}) {
        if (!remove_if_present(file(n))) return "无法清空日志文件";
    }
    return std::nullopt;
}

}  // namespace ulvo
