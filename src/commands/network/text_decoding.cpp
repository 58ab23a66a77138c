/*
 * Decodes the bytes of an HTTP response into UTF-8 text. The encoding comes from the Content-Type
 * charset parameter through encoding_for_label, with UTF-8 when it is missing or unknown. A
 * byte-order mark at the start overrides the header and is removed. UTF-8, UTF-16, windows-1252,
 * "replacement" and x-user-defined are decoded here; other encodings go through iconv under a
 * mapped name. The overload that takes a string by rvalue returns the bytes unchanged when they
 * are already valid UTF-8 with no mark.
 */
#include "commands/network/text_decoding.hpp"

#include <glib.h>
#include <iconv.h>

#include <cerrno>

namespace ulvo {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Takes a scalar value up to 0x10FFFF. For example, 0x20AC is below 0x10000 and becomes the three
// bytes E2 82 AC.
void append_code_point(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-8 with each maximal invalid subpart replaced by one U+FFFD, as the Encoding Standard does.
std::string decode_utf8(const uint8_t* data, size_t size) {
    std::string out;
    out.reserve(size);
    size_t i = 0;
    while (i < size) {
        uint8_t lead = data[i];
        // A run of ASCII bytes is copied with one append instead of byte by byte.
        if (lead < 0x80) {
            size_t run = i + 1;
            while (run < size && data[run] < 0x80) ++run;
            out.append(reinterpret_cast<const char*>(data + i), run - i);
            i = run;
            continue;
        }
        size_t needed = 0;
        // The narrowed bounds apply to the second byte only and are reset after it. E0 and F0
        // raise the lower bound to reject overlong forms, ED excludes surrogates, and F4 caps the
        // value at U+10FFFF.
        uint8_t lower = 0x80, upper = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            if (lead == 0xE0) lower = 0xA0;
            if (lead == 0xED) upper = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            if (lead == 0xF0) lower = 0x90;
            if (lead == 0xF4) upper = 0x8F;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        size_t j = i + 1;
        size_t seen = 0;
        while (seen < needed && j < size) {
            uint8_t b = data[j];
            if (b < lower || b > upper) break;
            lower = 0x80;
            upper = 0xBF;
            ++j;
            ++seen;
        }
        // On a break, i moves to j rather than past the offending byte, so that byte is read again
        // as a new lead. For E2 82 41, E2 82 becomes one U+FFFD and 41 then comes out as "A".
        if (seen == needed) {
            out.append(reinterpret_cast<const char*>(data + i), j - i);
        } else {
            out += kReplacement;
        }
        i = j;
    }
    return out;
}

std::string decode_utf16(const uint8_t* data, size_t size, bool big_endian) {
    std::string out;
    auto unit_at = [&](size_t at) -> uint32_t {
        return big_endian ? (data[at] << 8 | data[at + 1]) : (data[at + 1] << 8 | data[at]);
    };
    size_t i = 0;
    while (i + 1 < size) {
        uint32_t unit = unit_at(i);
        i += 2;
        // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 < size) {
                uint32_t next = unit_at(i);
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    i += 2;
                    append_code_point(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                    continue;
                }
            }
            // The unit after an unpaired high surrogate is not consumed, so it is decoded on its
            // own in the next round.
            out += kReplacement;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += kReplacement;
        } else {
            append_code_point(out, unit);
        }
    }
    // An odd trailing byte cannot form a unit and gives one replacement.
    if (i < size) out += kReplacement;
    return out;
}

// windows-1252 as browsers decode it: the five unassigned bytes map to C1 controls, not errors.
std::string decode_windows_1252(const uint8_t* data, size_t size) {
    static constexpr uint16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = data[i];
        // Bytes below 0x80 and from 0xA0 up map to the same code point; only 0x80..0x9F go through
        // the table.
        append_code_point(out, b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b);
    }
    return out;
}

// Maps labels to iconv names. Any other label is passed on as it stands, as a pointer into
// encoding, which stays alive for the duration of decode_as.
const char* iconv_name(const std::string& encoding) {
    if (encoding == "gb18030") return "GB18030";
    if (encoding == "Big5") return "BIG5-HKSCS";
    if (encoding == "Shift_JIS") return "CP932";
    if (encoding == "EUC-KR") return "CP949";
    if (encoding == "ISO-8859-8-I") return "ISO-8859-8";
    if (encoding == "macintosh") return "MACINTOSH";
    if (encoding == "x-mac-cyrillic") return "MAC-CYRILLIC";
    if (encoding == "windows-874") return "CP874";
    // windows-874 is matched above, so only the other "windows-" labels get nullptr here.
    if (encoding.rfind("windows-", 0) == 0) return nullptr;  // handled by the caller's mapping below
    return encoding.c_str();
}

std::string decode_with_iconv(const char* name, const uint8_t* data, size_t size) {
    iconv_t cd = iconv_open("UTF-8", name);
    // If iconv cannot open the encoding, the bytes are decoded as UTF-8 instead.
    if (cd == reinterpret_cast<iconv_t>(-1)) return decode_utf8(data, size);
    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(reinterpret_cast<const char*>(data));
    size_t in_left = size;
    while (in_left > 0) {
        char* dest = buffer;
        size_t dest_left = sizeof buffer;
        // iconv advances in, in_left and dest itself, and whatever it wrote is appended even when
        // the call fails.
        size_t result = iconv(cd, &in, &in_left, &dest, &dest_left);
        out.append(buffer, dest - buffer);
        if (result != static_cast<size_t>(-1)) break;
        // E2BIG only means the 4096-byte buffer is full; the loop continues with an empty buffer.
        if (errno == E2BIG) continue;
        out += kReplacement;
        if (errno == EINVAL) break;  // a truncated sequence at the end
        // After an invalid sequence, one byte is skipped and conversion resumes from the next.
        ++in;
        --in_left;
    }
    char* dest = buffer;
    size_t dest_left = sizeof buffer;
    // A call with null input writes any pending shift-state reset into the buffer.
    iconv(cd, nullptr, nullptr, &dest, &dest_left);
    out.append(buffer, dest - buffer);
    iconv_close(cd);
    return out;
}

std::string decode_as(const std::string& encoding, const uint8_t* data, size_t size) {
    if (encoding == "UTF-8") return decode_utf8(data, size);
    if (encoding == "UTF-16LE") return decode_utf16(data, size, false);
    if (encoding == "UTF-16BE") return decode_utf16(data, size, true);
    if (encoding == "windows-1252") return decode_windows_1252(data, size);
    // Any non-empty input becomes a single U+FFFD, and empty input stays empty.
    if (encoding == "replacement") return size == 0 ? std::string() : std::string(kReplacement);
    if (encoding == "x-user-defined") {
        std::string out;
        // Bytes from 0x80 up are shifted: 0x80 gives U+F780 and 0xFF gives U+F7FF.
        for (size_t i = 0; i < size; ++i) append_code_point(out, data[i] < 0x80 ? data[i] : 0xF780 + data[i] - 0x80);
        return out;
    }
    if (const char* name = iconv_name(encoding)) return decode_with_iconv(name, data, size);
    // substr(8) drops "windows-", so "windows-1251" becomes "CP1251".
    const std::string cp = "CP" + encoding.substr(8);  // windows-125x
    return decode_with_iconv(cp.c_str(), data, size);
}

std::string_view trim_http_blanks(std::string_view text) {
    const char* blanks = " \t\r\n";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool is_media_token(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// The type/subtype must both be tokens, or no charset is reported. The first charset parameter
// wins, its name is matched without regard to case, and its quotes are removed only when present
// at both ends: "text/html; Charset=\"GBK\"" gives "GBK".
std::optional<std::string> charset_parameter(std::string_view content_type) {
    auto semicolon = content_type.find(';');
    std::string_view essence = trim_http_blanks(content_type.substr(0, semicolon));
    auto slash = essence.find('/');
    if (slash == std::string_view::npos || !is_media_token(essence.substr(0, slash)) ||
        !is_media_token(essence.substr(slash + 1)))
        return std::nullopt;
    while (semicolon != std::string_view::npos) {
        std::string_view rest = content_type.substr(semicolon + 1);
        auto next = rest.find(';');
        std::string_view parameter = trim_http_blanks(rest.substr(0, next));
        // next is an index within rest, so it is turned back into an index within content_type.
        semicolon = next == std::string_view::npos ? next : semicolon + 1 + next;
        auto equals = parameter.find('=');
        if (equals == std::string_view::npos) continue;
        std::string name(trim_http_blanks(parameter.substr(0, equals)));
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (name != "charset") continue;
        std::string_view value = trim_http_blanks(parameter.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

namespace {

std::string encoding_of(std::string_view content_type) {
    if (auto charset = charset_parameter(content_type)) {
        if (auto known = encoding_for_label(*charset)) return *known;
    }
    return "UTF-8";
}

std::string decode_bytes(const uint8_t* data, size_t size, std::string encoding) {
    // A mark overrides the header's encoding and is skipped before decoding.
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        encoding = "UTF-8";
        data += 3;
        size -= 3;
    } else if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
        encoding = "UTF-16BE";
        data += 2;
        size -= 2;
    } else if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        encoding = "UTF-16LE";
        data += 2;
        size -= 2;
    }
    return decode_as(encoding, data, size);
}

bool starts_with_mark(const std::string& bytes) {
    return bytes.rfind("\xEF\xBB\xBF", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0 || bytes.rfind("\xFF\xFE", 0) == 0;
}

}  // namespace

std::string decode_http_text(const std::vector<uint8_t>& bytes, std::string_view content_type) {
    return decode_bytes(bytes.data(), bytes.size(), encoding_of(content_type));
}

std::string decode_http_text(std::string&& bytes, std::string_view content_type) {
    std::string encoding = encoding_of(content_type);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // The fast path hands back the caller's buffer with no copy. data is used only on the slow
    // path, where bytes has not been moved.
    if (encoding == "UTF-8" && !starts_with_mark(bytes) && g_utf8_validate_len(bytes.data(), bytes.size(), nullptr))
        return std::move(bytes);
    return decode_bytes(data, bytes.size(), std::move(encoding));
}

}  // namespace ulvo
