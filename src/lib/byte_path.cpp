/*
 * Converts path bytes to UTF-8 text and back without losing any byte. path_to_text copies
 * well-formed UTF-8 as it is and maps each stray byte to one character of the block
 * U+EF80..U+EFFF, where byte 0x80+n becomes U+EF80+n. The bytes of a character already in that
 * block are mapped the same way. path_from_text reverses the mapping, and path_display_text shows
 * both stray bytes and escapes as U+FFFD. resolve_text_path chooses between the decoded and the
 * literal path by what exists on disk.
 */
#include "lib/byte_path.hpp"

#include <sys/stat.h>

#include <algorithm>

namespace ulvo {

namespace {

constexpr char32_t kEscapeFirst = 0xEF80;
constexpr char32_t kEscapeLast = 0xEFFF;

// Length of the well-formed UTF-8 sequence at `at` and its code point, or 0 when it is not one.
size_t utf8_at(std::string_view bytes, size_t at, char32_t* code) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > bytes.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
        value = (value << 6) | (next & 0x3F);
    }
    *code = value;
    return length;
}

// The three-byte form is right only for code points U+0800..U+FFFF.
void append_utf8(std::string& out, char32_t code) {
    // Only BMP characters of the escape block and U+FFFD are written here.
    out += char(0xE0 | (code >> 12));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
}

bool is_escape(char32_t code) { return code >= kEscapeFirst && code <= kEscapeLast; }

}  // namespace

std::string path_to_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t at = 0;
    while (at < bytes.size()) {
        char32_t code = 0;
        const size_t length = utf8_at(bytes, at, &code);
        if (length > 0 && !is_escape(code)) {
            out.append(bytes.substr(at, length));
            at += length;
            continue;
        }
        // An invalid byte, or a character of the escape block whose bytes must be escaped so the
        // way back stays unambiguous.
        const size_t count = length > 0 ? length : 1;
        for (size_t i = 0; i < count; ++i)
            append_utf8(out, kEscapeFirst + (static_cast<unsigned char>(bytes[at + i]) - 0x80));
        at += count;
    }
    return out;
}

std::string path_from_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        char32_t code = 0;
        const size_t length = utf8_at(text, at, &code);
        if (length == 0) {
            // A byte that is not valid UTF-8 in the text is kept as it is.
            out += text[at++];
        } else if (is_escape(code)) {
            // Each escape character gives back exactly one byte. For example, U+EF80 gives 0x80.
            out += char(0x80 + (code - kEscapeFirst));
            at += length;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::string path_display_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        char32_t code = 0;
        const size_t length = utf8_at(text, at, &code);
        if (length == 0 || is_escape(code)) {
            append_utf8(out, 0xFFFD);
            at += length == 0 ? 1 : length;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

namespace {

bool entry_exists(const std::string& path) {
    // lstat is used, so a dangling symbolic link still counts as an existing entry.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string folder_of(const std::string& path) {
    const auto separator = path.find_last_of('/');
    // For example, "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
    return separator == std::string::npos ? std::string(".") : path.substr(0, std::max<size_t>(separator, 1));
}

}  // namespace

std::string resolve_text_path(const std::string& text) {
    std::string bytes = path_from_text(text);
    // The decoded path is preferred whenever decoding changed nothing or it exists. Otherwise the
    // literal text is used if it exists, or if only its folder exists.
    if (bytes == text || entry_exists(bytes)) return bytes;
    if (entry_exists(text)) return text;
    if (!entry_exists(folder_of(bytes)) && entry_exists(folder_of(text))) return text;
    return bytes;
}

}  // namespace ulvo
