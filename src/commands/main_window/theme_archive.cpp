/*
 * Reads a zip archive held in memory. list_zip_entries finds the end record, walks the central
 * directory, and vets each entry's name and type. It locates each kept entry's data through its
 * local header and checks that data lies inside the archive, so any failure is answered as text
 * before anything is written. extract_zip_entries then writes each listed entry through
 * PackFolder::write_file, passing stored data to the sink as it is and inflating deflated data
 * into it.
 */
#include "commands/main_window/theme_archive.hpp"

#include <zlib.h>

#include <array>

namespace ulvo {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndRecordSize = 22;
// 65535 bytes of the largest possible comment plus the 22-byte record give 65557.
constexpr size_t kEndSearchSpan = 65557;  // the largest comment plus the record
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;

constexpr const char* kNoEnd = "Invalid zip: EOCD not found";
constexpr const char* kCentralCorrupt = "Invalid zip: central directory corrupt";
constexpr const char* kLocalCorrupt = "Invalid zip: local header corrupt";
constexpr const char* kDataCorrupt = "Invalid zip: entry data corrupt";
constexpr const char* kEncrypted = "Unsupported zip: encrypted entry";

constexpr unsigned kUnixHost = 3;
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kRegularType = 0100000;

// Little-endian and unchecked: callers prove the bytes are there with fits or find_end_record
// first.
uint16_t u16(std::string_view bytes, size_t at) { return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); }

uint32_t u32(std::string_view bytes, size_t at) {
    return uint32_t(u16(bytes, at)) | uint32_t(u16(bytes, at + 2)) << 16;
}

// Written as a subtraction so that at + length cannot overflow; for example at == size passes only
// with length 0.
bool fits(std::string_view bytes, uint64_t at, uint64_t length) {
    return at <= bytes.size() && length <= bytes.size() - at;
}

std::optional<size_t> find_end_record(std::string_view archive) {
    if (archive.size() < kEndRecordSize) return std::nullopt;
    const size_t last = archive.size() - kEndRecordSize;
    const size_t first = archive.size() > kEndSearchSpan ? archive.size() - kEndSearchSpan : 0;
    // Counts down from the last offset a whole record fits at, so the record nearest the end wins.
    // In a 100-byte archive `at` runs from 78 down to 0, and the u32 read ends by byte 81.
    for (size_t at = last + 1; at-- > first;)
        if (u32(archive, at) == kEndSignature) return at;
    return std::nullopt;
}

// Only regular files are written: a link (or any other special entry a Unix zip tool recorded)
// is skipped, so nothing extracted can point outside the pack.
bool is_special_entry(uint16_t made_by, uint32_t external) {
    // The high byte of "version made by" names the host system; only a Unix host's external
    // attributes carry a file mode in their top 16 bits.
    if ((made_by >> 8) != kUnixHost) return false;
    const uint32_t type = (external >> 16) & kTypeMask;
    // A type of 0 means no mode was recorded, so the entry counts as a regular file.
    return type != 0 && type != kRegularType;
}

// The name as it will be written, or nothing when the entry must be skipped. Backslashes are
// refused outright rather than read as separators: a name that means a different path on another
// system is not a pack file.
std::optional<std::vector<std::string>> checked_name(const std::string& raw) {
    // A trailing slash marks a directory entry; list_zip_entries skips these without reporting
    // them.
    if (raw.empty() || raw.back() == '/') return std::nullopt;
    if (raw.find('\\') != std::string::npos || raw.find('\0') != std::string::npos) return std::nullopt;
    if (raw.front() == '/') return std::nullopt;
    if (raw.size() >= 2 && raw[1] == ':' && ((raw[0] >= 'A' && raw[0] <= 'Z') || (raw[0] >= 'a' && raw[0] <= 'z')))
        return std::nullopt;
    std::string normal;
    // Collapses runs of slashes, so "a//b" becomes "a/b".
    for (char c : raw)
        if (c != '/' || normal.empty() || normal.back() != '/') normal += c;
    // "./" segments name the same place and some tools write them; ".." never passes.
    std::string without_dots;
    size_t start = 0;
    // For example "./a/./b" yields segments ".", "a", ".", "b" and leaves "a/b" for safe_segments.
    while (start <= normal.size()) {
        size_t end = normal.find('/', start);
        if (end == std::string::npos) end = normal.size();
        const std::string segment = normal.substr(start, end - start);
        if (segment != ".") without_dots += (without_dots.empty() ? "" : "/") + segment;
        start = end + 1;
    }
    return safe_segments(without_dots);
}

std::optional<std::string> inflate_into(std::string_view data, const PackFolder::Sink& sink) {
    z_stream stream{};
    // Negative window bits select raw deflate with no zlib header, which is how zip entries store
    // it.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::string(kDataCorrupt);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    std::array<uint8_t, 65536> out{};
    std::optional<std::string> error;
    for (;;) {
        stream.next_out = out.data();
        stream.avail_out = uInt(out.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        // Taken before the status check, so output from a call that also ended the stream still
        // reaches the sink.
        const size_t produced = out.size() - stream.avail_out;
        if (status != Z_OK && status != Z_STREAM_END) {
            error = kDataCorrupt;
            break;
        }
        if (produced > 0) {
            error = sink(std::span(out.data(), produced));
            if (error) break;
        }
        if (status == Z_STREAM_END) break;
        // No input left and nothing produced: the stream was cut short.
        if (produced == 0 && stream.avail_in == 0) {
            error = kDataCorrupt;
            break;
        }
    }
    inflateEnd(&stream);
    return error;
}

}  // namespace

std::variant<ZipListing, std::string> list_zip_entries(std::string_view archive, const PackBudget& budget) {
    const auto end = find_end_record(archive);
    if (!end) return std::string(kNoEnd);
    // The entry count and the directory offset sit at bytes 10 and 16 of the end record. The count
    // is checked against the budget before any header is read.
    const uint16_t count = u16(archive, *end + 10);
    const uint32_t directory = u32(archive, *end + 16);
    if (count > budget.max_entries) return std::string(kTooManyEntries);

    ZipListing listing;
    uint64_t at = directory;
    // `at` is 64-bit, so summing an offset and three 16-bit lengths cannot wrap.
    for (uint16_t i = 0; i < count; ++i) {
        if (!fits(archive, at, kCentralHeaderSize) || u32(archive, size_t(at)) != kCentralSignature)
            return std::string(kCentralCorrupt);
        const size_t header = size_t(at);
        const uint16_t made_by = u16(archive, header + 4);
        const uint16_t flags = u16(archive, header + 8);
        const uint16_t method = u16(archive, header + 10);
        const uint32_t compressed = u32(archive, header + 20);
        const uint16_t name_length = u16(archive, header + 28);
        const uint16_t extra_length = u16(archive, header + 30);
        const uint16_t comment_length = u16(archive, header + 32);
        const uint32_t external = u32(archive, header + 38);
        const uint32_t local = u32(archive, header + 42);
        if (!fits(archive, header + kCentralHeaderSize, name_length)) return std::string(kCentralCorrupt);
        const std::string raw(archive.substr(header + kCentralHeaderSize, name_length));
        // The next header's position is set before the name is judged, so skipped entries still
        // advance the walk.
        at = uint64_t(header) + kCentralHeaderSize + name_length + extra_length + comment_length;

        auto segments = checked_name(raw);
        if (!segments || is_special_entry(made_by, external)) {
            if (raw.empty() || raw.back() != '/') listing.skipped.push_back(raw);
            continue;
        }
        if (!fits(archive, local, kLocalHeaderSize) || u32(archive, local) != kLocalSignature)
            return std::string(kLocalCorrupt);
        // The local header's own name and extra lengths, at 26 and 28, can differ from the central
        // ones, so the data start uses them.
        const uint64_t data_start =
            uint64_t(local) + kLocalHeaderSize + u16(archive, local + 26) + u16(archive, local + 28);
        if (!fits(archive, data_start, compressed)) return std::string(kLocalCorrupt);
        // One entry with another method, or one that is encrypted, fails the whole listing rather
        // than being skipped.
        if (method != 0 && method != 8) return "Unsupported zip compression method: " + std::to_string(method);
        if (flags & 1) return std::string(kEncrypted);
        listing.entries.push_back({std::move(*segments), method, archive.substr(size_t(data_start), compressed)});
    }
    return listing;
}

std::optional<std::string> extract_zip_entries(const ZipListing& listing, PackFolder& folder) {
    for (const auto& entry : listing.entries) {
        // Entries are written in listing order, and the first error stops the loop and is answered
        // as it is.
        auto error = folder.write_file(entry.segments, [&](const PackFolder::Sink& sink) -> std::optional<std::string> {
            if (entry.method == 0)
                return sink(std::span(reinterpret_cast<const uint8_t*>(entry.data.data()), entry.data.size()));
            return inflate_into(entry.data, sink);
        });
        if (error) return error;
    }
    return std::nullopt;
}

}  // namespace ulvo
