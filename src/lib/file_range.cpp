/*
 * Parses a single-range HTTP Range header and opens a local file to answer with. open_file_range
 * opens the path once and checks that the descriptor is a regular file. It then fills an
 * OpenedRange with status, start, length and total, where parse_range chooses between whole file
 * (200), part (206) and out of range (416). OpenedRange owns the descriptor and closes it on
 * destruction or move-assignment; release hands it on. media_type_for_file picks the content type
 * from the extension.
 */
#include "lib/file_range.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <utility>

namespace ulvo {

namespace {

// Accepts only plain decimal digits: a sign, inner spaces, trailing characters or a value beyond
// uint64_t all give nullopt.
std::optional<uint64_t> parse_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<ByteRange> parse_range(const std::string& header, uint64_t total, bool* unsatisfiable) {
    *unsatisfiable = false;
    std::string_view text = trim(header);
    // Only the "bytes" unit is understood, and it is matched case-sensitively.
    if (!text.starts_with("bytes=")) return std::nullopt;
    text.remove_prefix(6);
    // Several ranges would need a multipart answer; the whole file serves them as well.
    if (text.find(',') != std::string_view::npos) return std::nullopt;
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first = trim(text.substr(0, dash));
    const auto last = trim(text.substr(dash + 1));
    // Suffix form: with total 1000, "bytes=-200" gives start 800 and length 200.
    if (first.empty()) {
        auto suffix = parse_number(last);
        if (!suffix) return std::nullopt;
        // "-0" or an empty file leaves no byte that could satisfy a suffix.
        if (*suffix == 0 || total == 0) {
            *unsatisfiable = true;
            return ByteRange{};
        }
        // A suffix longer than the file is clamped: "-5000" on 1000 bytes gives start 0 and length
        // 1000.
        const uint64_t length = std::min(*suffix, total);
        return ByteRange{total - length, length};
    }
    auto start = parse_number(first);
    if (!start) return std::nullopt;
    std::optional<uint64_t> end;
    if (!last.empty()) {
        end = parse_number(last);
        // An end before the start, such as "5-3", makes the header unusable and the whole file is
        // served.
        if (!end || *end < *start) return std::nullopt;
    }
    // With total 1000, "bytes=1000-" is out of range; on an empty file every start is.
    if (*start >= total) {
        *unsatisfiable = true;
        return ByteRange{};
    }
    // An end past the file is clamped: "bytes=900-2000" on 1000 bytes gives stop 999 and length
    // 100; "bytes=500-" gives 500 through 999.
    const uint64_t stop = end ? std::min(*end, total - 1) : total - 1;
    return ByteRange{*start, stop - *start + 1};
}

// The members' default initialisers run first, so fd is -1 and the assignment closes nothing.
OpenedRange::OpenedRange(OpenedRange&& other) noexcept { *this = std::move(other); }

OpenedRange& OpenedRange::operator=(OpenedRange&& other) noexcept {
    if (this != &other) {
        // The own descriptor is closed before the other's is taken; the self-check keeps a
        // self-move from closing the descriptor it keeps.
        if (fd >= 0) ::close(fd);
        status = other.status;
        // release leaves the source holding -1, so its destructor does not close the moved
        // descriptor.
        fd = other.release();
        start = other.start;
        length = other.length;
        total = other.total;
    }
    return *this;
}

OpenedRange::~OpenedRange() {
    if (fd >= 0) ::close(fd);
}

int OpenedRange::release() {
    int out = fd;
    fd = -1;
    return out;
}

const char* media_type_for_file(std::string_view path) {
    static constexpr std::pair<std::string_view, const char*> kTypes[] = {
        {".mp3", "audio/mpeg"},
        {".flac", "audio/flac"},
        {".wav", "audio/wav"},
        {".ogg", "audio/ogg"},
        {".opus", "audio/ogg"},
        {".m4a", "audio/mp4"},
        {".aac", "audio/aac"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".png", "image/png"},
        {".webp", "image/webp"},
        {".gif", "image/gif"},
        {".lrc", "text/plain; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
        {".json", "application/json"},
        {".css", "text/css; charset=utf-8"},
    };
    std::string lower(path);
    for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The first matching suffix wins on the lower-cased copy, so "SONG.MP3" is audio/mpeg and
    // ".opus" is served as audio/ogg.
    for (const auto& [extension, type] : kTypes)
        if (lower.ends_with(extension)) return type;
    return "application/octet-stream";
}

OpenedRange open_file_range(const std::string& path, const std::optional<std::string>& range_header) {
    OpenedRange opened;
    // The system reads a path only up to a NUL: "a.mp3\0.txt" would serve a.mp3 under another type.
    if (path.find('\0') != std::string::npos) return opened;
    // O_CLOEXEC keeps the descriptor out of started programs, O_NOCTTY keeps a terminal from
    // becoming the controlling one, and O_NONBLOCK keeps a FIFO from blocking the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return opened;
    struct stat info {};
    // Checking the descriptor rather than the path makes the type and size belong to the file
    // actually opened; anything else closes it and stays 404.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return opened;
    }
    // Regular files ignore O_NONBLOCK; it only kept a FIFO from blocking the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    opened.fd = fd;
    opened.total = uint64_t(info.st_size);
    opened.status = 200;
    opened.length = opened.total;
    // An unusable header leaves the 200 answer for the whole file.
    if (range_header) {
        bool unsatisfiable = false;
        if (auto range = parse_range(*range_header, opened.total, &unsatisfiable)) {
            if (unsatisfiable) {
                // Returns before seeking; the descriptor stays owned and is closed by the
                // destructor.
                opened.status = 416;
                opened.length = 0;
                return opened;
            }
            opened.status = 206;
            opened.start = range->start;
            opened.length = range->length;
        }
    }
    // For 200, start is 0; a failed seek leaves the descriptor held, so the destructor still
    // closes it.
    if (::lseek(fd, off_t(opened.start), SEEK_SET) < 0) {
        opened.status = 404;
        return opened;
    }
    return opened;
}

}  // namespace ulvo
