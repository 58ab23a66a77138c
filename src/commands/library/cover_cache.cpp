/*
 * Exports an audio file's embedded picture into a cache folder and reuses it while the file stays
 * unchanged. export_cover stats the file and builds a stem with cover_stem from the text path, the
 * modification time in milliseconds and the size. It then looks for an existing file named after
 * that stem with a short extension, and calls the supplied reader only when there is none. A
 * picture it finds is written atomically under an extension taken from its MIME type or its first
 * bytes. prune then removes other files sharing the stem and any regular file untouched for 30
 * days.
 */
#include "commands/library/cover_cache.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "commands/library/local_tags.hpp"
#include "lib/atomic_write.hpp"
#include "lib/byte_path.hpp"
#include "lib/data_folder.hpp"
#include "lib/utf8_repair.hpp"

namespace ulvo::local {

namespace fs = std::filesystem;

namespace {

// Counted in characters, not bytes, by cover_name_part.
constexpr size_t kNamePartLimit = 48;
// 30 days in seconds (30 × 86400), compared in prune against each entry's modification time.
constexpr int64_t kMaxAgeSeconds = 2592000;

std::string hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// Splits valid UTF-8 into its characters with their code points.
template <class Visit>
void each_char(const std::string& text, Visit visit) {
    size_t at = 0;
    while (at < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The lead byte alone picks the length. A sequence cut off by the end of the text is
        // shortened to the bytes that remain, so nothing past the end is read.
        if (at + length > text.size()) length = text.size() - at;
        // The lead's payload bits are kept by masking off its length marker. For "é" (C3 A9) the
        // length is 2, 0xC3 & 0x1F gives 0x03, and shifting in 0x29 from A9 gives 0xE9.
        char32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        visit(text.substr(at, length), code);
        at += length;
    }
}

// C0 controls, DEL and the C1 range, plus the ASCII characters <>:"/\|?*, are the ones turned into
// underscores.
bool replaced_in_name(char32_t code) {
    if (code <= 0x1F || (code >= 0x7F && code <= 0x9F)) return true;
    return code < 0x80 && std::string_view("<>:\"/\\|?*").find(char(code)) != std::string_view::npos;
}

// Matches the stem, a dot, then one to five ASCII letters or digits. "stem.jpg" matches;
// "stem.jpg.tmp" and "stem." do not, so names with a second dot are never served.
bool is_cached_name(const std::string& name, const std::string& stem) {
    if (!name.starts_with(stem + ".")) return false;
    const std::string extension = name.substr(stem.size() + 1);
    if (extension.empty() || extension.size() > 5) return false;
    for (char c : extension)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

std::optional<std::string> cached_cover(const fs::path& folder, const std::string& stem) {
    std::error_code ec;
    // Any directory error, a missing folder included, ends the scan as a miss. The first regular,
    // non-empty match wins, so an empty file under the stem is passed over.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (!is_cached_name(name, stem)) continue;
        if (it->is_regular_file(ec) && it->file_size(ec) > 0 && !ec) return it->path().native();
    }
    return std::nullopt;
}

// Old versions of this cover, and any cover nobody has touched for 30 days. Failures are harmless:
// the files only take space.
void prune(const fs::path& folder, const std::string& stem, const fs::path& kept) {
    std::error_code ec;
    const int64_t now = int64_t(std::time(nullptr));
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // The file just written is never removed, whatever its age.
        if (it->path() == kept) continue;
        const std::string name = it->path().filename().native();
        struct stat info {};
        // lstat does not follow links, so a symbolic link is judged by itself and never counts as
        // aged.
        if (::lstat(it->path().c_str(), &info) != 0) continue;
        // Any entry sharing the stem, such as the same cover saved earlier under another
        // extension, goes regardless of its age.
        const bool old_version = name.starts_with(stem + ".");
        const bool aged = S_ISREG(info.st_mode) && now - int64_t(info.st_mtim.tv_sec) > kMaxAgeSeconds;
        std::error_code ignored;
        if (old_version || aged) fs::remove(it->path(), ignored);
    }
}

}  // namespace

std::string cover_stem(const std::string& path_text, uint64_t mtime_ms, uint64_t size) {
    // A change to the path, the millisecond modification time or the size yields a new key. A
    // 4096-byte file at "/m/a.flac" modified at 1500 ms gives "/m/a.flac|1500-4096".
    const std::string key = path_text + "|" + std::to_string(mtime_ms) + "-" + std::to_string(size);
    // Two 32-bit multiplicative hashes with different starting values and multipliers are joined
    // as 16 hex digits ahead of the readable name part.
    uint32_t first = 0x811C9DC5u, second = 560337771u;
    for (unsigned char byte : key) {
        first = (first ^ byte) * 16777619u;
        second = (second ^ byte) * 0x85EBCA6Bu;
    }
    // Only the last slash-separated part is kept as the readable suffix.
    const auto slash = path_text.rfind('/');
    const std::string name = slash == std::string::npos ? path_text : path_text.substr(slash + 1);
    return hex8(first) + hex8(second) + "-" + cover_name_part(name);
}

std::string cover_name_part(const std::string& file_name) {
    std::string out;
    size_t count = 0;
    bool only_underscores = true;
    each_char(file_name, [&](const std::string& bytes, char32_t code) {
        // Characters past the limit are skipped, not replaced, so at most 48 characters of any
        // byte length reach the name.
        if (count == kNamePartLimit) return;
        ++count;
        if (replaced_in_name(code)) {
            out += '_';
            return;
        }
        if (code != '_') only_underscores = false;
        out += bytes;
    });
    // Also taken for an empty name: "" becomes "cover" and "<>" becomes "__cover".
    if (only_underscores) out += "cover";
    return out;
}

// Types not listed here, "image/webp" among them, fall back to sniffing the bytes.
std::string picture_extension(const std::string& mime_type, const std::vector<unsigned char>& data) {
    if (mime_type == "image/png") return "png";
    if (mime_type == "image/jpeg" || mime_type == "image/jpg") return "jpg";
    if (mime_type == "image/tiff") return "tif";
    if (mime_type == "image/bmp") return "bmp";
    if (mime_type == "image/gif") return "gif";
    return sniff_picture_extension(data);
}

std::string sniff_picture_extension(const std::vector<unsigned char>& data) {
    const auto starts = [&](std::initializer_list<unsigned char> bytes, size_t at = 0) {
        if (data.size() < at + bytes.size()) return false;
        size_t i = at;
        for (unsigned char byte : bytes)
            if (data[i++] != byte) return false;
        return true;
    };
    // Too short to identify, so it is treated as JPEG. JPEG is also the answer when no signature
    // below matches.
    if (data.size() < 2) return "jpg";
    if (starts({0xFF, 0xD8})) return "jpg";
    if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return "png";
    // Below four bytes only the two-byte BM signature can still be checked.
    if (data.size() < 4) return starts({'B', 'M'}) ? "bmp" : "jpg";
    if (starts({'G', 'I', 'F', '8'})) return "gif";
    if (starts({'B', 'M'})) return "bmp";
    if (starts({0x49, 0x49, 0x2A, 0x00}) || starts({0x4D, 0x4D, 0x00, 0x2A})) return "tif";
    // WebP and AVIF both carry their tag at byte 8, so more than 12 bytes are required before
    // either is tried.
    if (data.size() > 12 && starts({'R', 'I', 'F', 'F'}) && starts({'W', 'E', 'B', 'P'}, 8)) return "webp";
    if (data.size() > 12 && starts({'f', 't', 'y', 'p'}, 4) && starts({'a', 'v', 'i', 'f'}, 8)) return "avif";
    return "jpg";
}

ExportOutcome export_cover(const fs::path& cache_folder, const std::string& path_text, const PictureReader& read) {
    const std::string bytes = resolve_text_path(path_text);
    struct stat info {};
    uint64_t mtime = 0, size = 0;
    // A file that cannot be stat'ed keeps time and size at 0 and still gets a stem, so its cover
    // is cached under that key.
    if (::stat(bytes.c_str(), &info) == 0) {
        // Seconds and nanoseconds become milliseconds: 12 s and 345678901 ns give 12345. A time
        // before the epoch counts as 0.
        mtime = info.st_mtim.tv_sec < 0
                    ? 0
                    : uint64_t(info.st_mtim.tv_sec) * 1000 + uint64_t(info.st_mtim.tv_nsec) / 1000000;
        size = uint64_t(info.st_size);
    }
    const std::string stem = cover_stem(path_text, mtime, size);
    // A hit returns without reading the audio file at all.
    if (auto cached = cached_cover(cache_folder, stem)) return {repair_utf8(*cached), {}, true};

    const auto found = read(bytes);
    // A read failure reports ok false with the reader's error. A file without a picture is ok with
    // no path, and nothing is written.
    if (!found.ok) return {std::nullopt, found.error, false};
    if (!found.picture) return {std::nullopt, {}, true};

    std::error_code ec;
    fs::create_directories(cache_folder.parent_path(), ec);
    // Which songs a user has is theirs alone, like every other file of the app's cache.
    if (::mkdir(cache_folder.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST)
        return {std::nullopt, std::error_code(errno, std::generic_category()).message(), false};
    tighten_folder(cache_folder);
    const fs::path target =
        cache_folder / (stem + "." + picture_extension(found.picture->mime_type, found.picture->data));
    if (auto error = write_atomic(target.native(), found.picture->data, kPrivateFileMode))
        return {std::nullopt, *error, false};
    // Pruning runs only after a successful write and spares the file just made.
    prune(cache_folder, stem, target);
    return {repair_utf8(target.native()), {}, true};
}

}  // namespace ulvo::local
