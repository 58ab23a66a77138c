/*
 * Decodes and checks the parts of a relay request's query. It handles percent-decoding (with
 * invalid UTF-8 replaced), splitting parameters, and validating header names, header values, range
 * text and diagnostic ids. It also turns the JSON headers parameter into an ordered header list.
 * upstream_header_lines then builds the upstream request lines from that list, skipping headers
 * the relay sets itself and always adding identity encoding.
 */
#include "commands/playback/forwarder_query.hpp"

#include <array>

#include "platform/json.hpp"

namespace ulvo::forwarder {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the valid UTF-8 sequence at `at`, or 0 when it is invalid; on 0, `skip` holds how many
// bytes form the longest invalid prefix, replaced by one U+FFFD.
size_t utf8_sequence(std::string_view bytes, size_t at, size_t* skip) {
    // Casting to unsigned char makes comparisons against 0x80 and above work on platforms where
    // char is signed.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    *skip = 1;
    if (lead < 0x80) return 1;
    size_t length = 0;
    // low and high bound only the second byte; this is how UTF-8 rules out overlong forms,
    // surrogates and values above U+10FFFF. For example, a lead of E0 needs a second byte from A0
    // to BF, and ED needs one from 80 to 9F.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // C0, C1, F5 to FF and stray continuation bytes are never valid leads, so each costs one
        // replacement byte-for-byte.
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        // For a sequence cut off at the end, skip counts the bytes that matched so far. "E2 82" at
        // the end sets skip to 2, then runs out, so both bytes become a single U+FFFD.
        if (at + i >= bytes.size()) return 0;
        const unsigned char next = byte(at + i);
        const unsigned char min = i == 1 ? low : 0x80;
        const unsigned char max = i == 1 ? high : 0xBF;
        if (next < min || next > max) return 0;
        *skip = i + 1;
    }
    return length;
}

std::string replace_invalid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t at = 0;
    // Every invalid prefix becomes one replacement character, and scanning resumes just after it.
    // The output therefore always holds valid UTF-8.
    while (at < bytes.size()) {
        size_t skip = 1;
        const size_t length = utf8_sequence(bytes, at, &skip);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            at += skip;
        } else {
            out.append(bytes.substr(at, length));
            at += length;
        }
    }
    return out;
}

bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    return kSymbols.find(c) != std::string_view::npos;
}

bool relay_owns_header(const std::string& lower_name) {
    static constexpr std::array<std::string_view, 6> kOwned = {
        "host", "range", "connection", "content-length", "transfer-encoding", "accept-encoding",
    };
    for (auto owned : kOwned)
        if (lower_name == owned) return true;
    return false;
}

}  // namespace

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            bytes += char(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return replace_invalid_utf8(bytes);
}

std::map<std::string, std::string> parse_query(std::string_view target) {
    std::map<std::string, std::string> params;
    const auto mark = target.find('?');
    if (mark == std::string_view::npos) return params;
    std::string_view rest = target.substr(mark + 1);
    // "?a=1&&a=2&b" gives a="2" and b="": empty pieces are skipped, a later name overwrites an
    // earlier one, and a piece without "=" gets an empty value. Names and values are decoded
    // separately, so an encoded "=" or "&" does not split them.
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view piece = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (piece.empty()) continue;
        const auto equals = piece.find('=');
        const std::string name = percent_decode(piece.substr(0, equals));
        const std::string value = equals == std::string_view::npos ? "" : percent_decode(piece.substr(equals + 1));
        params[name] = value;
    }
    return params;
}

bool safe_range(std::string_view text) {
    // Only the characters are checked, not the syntax: at most 128 of digits, space, "*", ",",
    // "-", "/", "=" and the letters of "bytes", which covers "bytes=0-1023" and "bytes 0-99/1000".
    if (text.size() > 128) return false;
    static constexpr std::string_view kAllowed = "0123456789 *,-/=besty";
    for (char c : text)
        if (kAllowed.find(c) == std::string_view::npos) return false;
    return true;
}

std::optional<std::string> checked_diagnostic_id(const std::optional<std::string>& text) {
    if (!text || text->size() > 100) return std::nullopt;
    for (char c : *text) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':';
        if (!allowed) return std::nullopt;
    }
    return text;
}

bool valid_header_name(std::string_view name) {
    // A name must be a nonempty run of HTTP token characters, which excludes spaces, colons and
    // separators.
    if (name.empty()) return false;
    for (char c : name)
        if (!is_token_char(c)) return false;
    return true;
}

bool valid_header_value(std::string_view value) {
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
    }
    return true;
}

HeaderList parse_extra_headers(const std::optional<std::string>& json) {
    if (!json) return {};
    // The parse is called without exceptions, so bad JSON comes back discarded. ordered_json keeps
    // the object's keys in the caller's order.
    const auto parsed = nlohmann::ordered_json::parse(*json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return {};
    HeaderList headers;
    for (const auto& [name, value] : parsed.items()) {
        // A single non-string value drops every extra header, not just that one.
        if (!value.is_string()) return {};
        headers.emplace_back(name, value.get<std::string>());
    }
    return headers;
}

std::vector<std::string> upstream_header_lines(const HeaderList& extra, const std::optional<std::string>& range) {
    std::vector<std::string> lines;
    for (const auto& [name, value] : extra) {
        // Names are lowercased before matching, so "HOST" or "Range" from the caller cannot
        // replace the relay's own framing, range or encoding headers.
        if (relay_owns_header(lower_ascii(name))) continue;
        // Unlike parse_extra_headers, a bad name or value skips only that header.
        if (!valid_header_name(name) || !valid_header_value(value)) continue;
        // libcurl reads "Name:" as "remove this header" and "Name;" as "send it empty".
        lines.push_back(value.empty() ? name + ";" : name + ": " + value);
    }
    lines.emplace_back("Accept-Encoding: identity");
    // The web view's Range goes last and only when it is nonempty and has no control characters;
    // its syntax is not checked.
    if (range && !range->empty() && valid_header_value(*range)) lines.push_back("Range: " + *range);
    return lines;
}

}  // namespace ulvo::forwarder
