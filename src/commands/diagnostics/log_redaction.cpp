#include "commands/diagnostics/log_redaction.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace ulvo {

namespace {

// Deeper values are replaced whole rather than walked, so a hostile entry cannot exhaust the stack.
constexpr int kMaxDepth = 64;

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool ends_word(char c) {
    return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
}

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'; }

bool is_scheme_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

// Case-insensitive search for an ASCII needle.
size_t find_folded(std::string_view text, std::string_view needle, size_t from = 0) {
    if (needle.size() > text.size()) return std::string_view::npos;
    for (size_t at = from; at + needle.size() <= text.size(); ++at)
        if (lower(text.substr(at, needle.size())) == needle) return at;
    return std::string_view::npos;
}

// A character written as `plain` or percent-encoded once or more ("%3F", "%253F", ...): where
// the next one starts from `from`, and how long it is; npos when there is none.
std::pair<size_t, size_t> find_char(std::string_view text, char plain, std::string_view hex, size_t from = 0) {
    const size_t direct = text.find(plain, from);
    for (size_t at = text.find('%', from); at < direct; at = text.find('%', at + 1)) {
        size_t end = at + 1;
        while (lower(text.substr(end, 2)) == "25") end += 2;
        if (lower(text.substr(end, 2)) == hex) return {at, end + 2 - at};
    }
    return {direct, direct == std::string_view::npos ? 0 : 1};
}

// Where a query starts ("?" or its percent-encoded form) and where it ends (a fragment, or the
// end), searched from `from`.
std::pair<size_t, size_t> query_span(std::string_view address, size_t from) {
    const size_t start = find_char(address, '?', "3f", from).first;
    if (start == std::string_view::npos) return {start, start};
    const size_t fragment = find_char(address, '#', "23", start).first;
    return {start, std::min(fragment, address.size())};
}

// The address without its user-info and query; the fragment is kept.
std::string strip_address(std::string_view address, size_t scheme_length) {
    std::string_view rest = address.substr(scheme_length);
    const size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
    const size_t at_sign = rest.substr(0, authority_end).rfind('@');
    if (at_sign != std::string_view::npos) rest.remove_prefix(at_sign + 1);
    std::string out(address.substr(0, scheme_length));
    const auto [query, query_end] = query_span(rest, 0);
    if (query == std::string_view::npos) return out + std::string(rest);
    return out + std::string(rest.substr(0, query)) + std::string(rest.substr(query_end));
}

// Where an address with a scheme ("ws://", "https://", any other) begins in the word, and the
// scheme's length with its "://".
std::optional<std::pair<size_t, size_t>> find_scheme(std::string_view word) {
    const size_t separator = word.find("://");
    if (separator == std::string_view::npos || separator == 0) return std::nullopt;
    size_t start = separator;
    while (start > 0 && is_scheme_char(word[start - 1])) --start;
    while (start < separator && !std::isalpha(static_cast<unsigned char>(word[start]))) ++start;
    if (start == separator) return std::nullopt;
    return std::pair{start, separator + 3 - start};
}

// A word holding an address without a scheme ("127.0.0.1:5555/?token=...", "host/path?x=1"):
// its query is dropped when a path comes before it.
std::string strip_bare_address(std::string_view word) {
    const auto [query, query_end] = query_span(word, 0);
    if (query == std::string_view::npos || query + 1 >= word.size()) return std::string(word);
    const std::string_view before = word.substr(0, query);
    if (find_char(before, '/', "2f").first == std::string_view::npos) return std::string(word);
    return std::string(before) + std::string(word.substr(query_end));
}

// The next "=" or its percent-encoded form ("%3D", "%253D") from `from`: where, and how long.
std::pair<size_t, size_t> find_equals(std::string_view word, size_t from) { return find_char(word, '=', "3d", from); }

// Where a name starts that follows a percent-encoded separator ("%3Fsig", "%253Fsig", "%26sig"),
// whose hex digits the name's characters took in: past them.
size_t after_encoded_separator(std::string_view word, size_t name_start, size_t name_end) {
    if (name_start == 0 || word[name_start - 1] != '%') return name_start;
    size_t at = name_start;
    while (at + 2 <= name_end && lower(word.substr(at, 2)) == "25") at += 2;
    return at + 2 <= name_end && std::isxdigit(static_cast<unsigned char>(word[at])) &&
                   std::isxdigit(static_cast<unsigned char>(word[at + 1]))
               ? at + 2
               : name_start;
}

// "name=value" pairs inside a word whose name marks a secret ("token=abc", "&apiKey=x"), also
// percent-encoded inside another address's parameter ("access_token%3Dabc%26x%3D1").
std::string redact_pairs(std::string_view word) {
    std::string out;
    size_t at = 0;
    while (at < word.size()) {
        const auto [equals, length] = find_equals(word, at);
        if (equals == std::string_view::npos) break;
        size_t name_start = equals;
        while (name_start > at && is_name_char(word[name_start - 1])) --name_start;
        name_start = after_encoded_separator(word, name_start, equals);
        out += word.substr(at, equals + length - at);
        at = equals + length;
        if (name_start == equals) continue;
        const size_t value_end =
            std::min({word.find_first_of("&;,", at), find_char(word, '&', "26", at).first, word.size()});
        if (!is_secret_pair(word.substr(name_start, equals - name_start), word.substr(at, value_end - at))) continue;
        if (value_end > at) out += kRedacted;
        at = value_end;
    }
    out += word.substr(at);
    return out;
}

// Where an address without a scheme but with its "//" begins ("//u:p@h/", "src=//h/?t=1"): a "//"
// that no scheme or path character comes right before.
std::optional<size_t> find_scheme_relative(std::string_view word) {
    for (size_t at = word.find("//"); at != std::string_view::npos; at = word.find("//", at + 2)) {
        if (at == 0) return at;
        const char before = word[at - 1];
        if (!is_scheme_char(before) && before != ':' && before != '/' && before != '%') return at;
    }
    return std::nullopt;
}

// "alice:pw@host" with neither scheme nor "//": the user-info goes, as it does from an address
// with a scheme. It runs back from the "@" to the start of the word or a separator, and holds a
// colon with text on both sides; "mailto:" is a scheme of its own, and an address without a colon
// before its "@" (alice@host) carries no password.
std::string strip_bare_user_info(std::string_view word) {
    const size_t at_sign = word.find('@');
    if (at_sign == std::string_view::npos || at_sign + 1 >= word.size()) return std::string(word);
    const char host_start = word[at_sign + 1];
    if (!std::isalnum(static_cast<unsigned char>(host_start)) && host_start != '[') return std::string(word);
    size_t start = at_sign;
    while (start > 0 && word[start - 1] != '/' && word[start - 1] != '=' && word[start - 1] != '(' &&
           word[start - 1] != ',' && word[start - 1] != ';')
        --start;
    const std::string_view user_info = word.substr(start, at_sign - start);
    const size_t colon = user_info.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == user_info.size() ||
        lower(user_info.substr(0, colon)) == "mailto")
        return std::string(word);
    return std::string(word.substr(0, start)) + std::string(word.substr(at_sign + 1));
}

// Long enough to be a credential rather than a word of a path ("/auth/login", "/token/refresh").
constexpr size_t kShortestPathSecret = 8;
// A shorter segment is one when it mixes in digits or capitals, as generated tokens do and path
// words ("v2" aside) do not.
constexpr size_t kShortestMixedPathSecret = 5;

bool is_path_secret(std::string_view segment) {
    if (segment.size() >= kShortestPathSecret) return true;
    return segment.size() >= kShortestMixedPathSecret &&
           std::any_of(segment.begin(), segment.end(),
                       [](unsigned char c) { return std::isdigit(c) || std::isupper(c); });
}

// A secret as the path segment after its name: "/token/abcdef0123456789", "/key/…".
std::string redact_path_secrets(std::string_view word) {
    std::string out;
    size_t at = 0;
    for (size_t slash = word.find('/'); slash != std::string_view::npos; slash = word.find('/', slash + 1)) {
        if (slash < at) continue;
        const size_t name_start = slash + 1;
        const size_t name_end = std::min(word.find('/', name_start), word.size());
        if (name_end >= word.size()) break;
        const size_t value_start = name_end + 1;
        const size_t value_end = std::min(word.find_first_of("/?#&;,", value_start), word.size());
        if (!is_path_secret(word.substr(value_start, value_end - value_start)) ||
            !is_secret_key(word.substr(name_start, name_end - name_start)))
            continue;
        out += word.substr(at, value_start - at);
        out += kRedacted;
        at = value_end;
        slash = value_end == 0 ? 0 : value_end - 1;
    }
    out += word.substr(at);
    return out;
}

std::string redact_word(std::string_view word) {
    std::string stripped;
    if (auto scheme = find_scheme(word)) {
        stripped =
            std::string(word.substr(0, scheme->first)) + strip_address(word.substr(scheme->first), scheme->second);
    } else if (auto start = find_scheme_relative(word)) {
        stripped = std::string(word.substr(0, *start)) + strip_address(word.substr(*start), 2);
    } else {
        stripped = strip_bare_address(strip_bare_user_info(word));
    }
    return redact_pairs(redact_path_secrets(stripped));
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_quote(char c) { return c == '"' || c == '\''; }

// Separators between a name and its value, as typed on any keyboard: the full-width forms come
// from Chinese input methods ("密码＝x", "token：x"), the small and vertical forms from pasted text.
constexpr std::array<std::string_view, 4> kColons = {":", "：", "﹕", "︰"};
constexpr std::array<std::string_view, 3> kEqualSigns = {"=", "＝", "﹦"};

struct Separator {
    size_t at = std::string_view::npos, length = 0;
    bool colon = false;
};

// The separator that starts exactly at `at`, if one does.
Separator separator_at(std::string_view text, size_t at) {
    for (const auto colon : kColons)
        if (text.substr(at, colon.size()) == colon) return {at, colon.size(), true};
    for (const auto equals : kEqualSigns)
        if (text.substr(at, equals.size()) == equals) return {at, equals.size(), false};
    return {};
}

// The next separator from `from`; `at` is npos when there is none.
Separator next_separator(std::string_view text, size_t from) {
    for (size_t at = from; at < text.size(); ++at) {
        // Every full-width and small form begins with one of these lead bytes.
        const auto c = static_cast<unsigned char>(text[at]);
        if (c != ':' && c != '=' && c != 0xEF) continue;
        if (auto found = separator_at(text, at); found.length) return found;
    }
    return {};
}

// Past blanks and at most one line break: a value may stand on the line after its name
// ("token:\n abc"), but not further down, where other text begins.
size_t skip_to_value(std::string_view text, size_t at) {
    while (at < text.size() && is_blank(text[at])) ++at;
    if (text.substr(at, 2) == "\r\n")
        at += 2;
    else if (at < text.size() && (text[at] == '\n' || text[at] == '\r'))
        ++at;
    else
        return at;
    while (at < text.size() && is_blank(text[at])) ++at;
    return at;
}

// Credentials in free text: header-like "Authorization: Bearer abc", "Cookie: a=b", a broken JSON
// member {"password" : "x", and pairs written with blanks or quotes, password = x, pwd='x'. After
// a colon the value runs to the end of the line, after "=" to the end of the word; a quoted one to
// its closing quote. A value left for the next line is taken from there.
std::string redact_header_values(std::string_view text) {
    std::string out;
    size_t at = 0;
    for (Separator sep = next_separator(text, 0); sep.at != std::string_view::npos;
         sep = next_separator(text, sep.at + 1)) {
        if (sep.at < at) continue;
        size_t name_end = sep.at;
        while (name_end > at && is_blank(text[name_end - 1])) --name_end;
        if (name_end > at && is_quote(text[name_end - 1])) --name_end;
        size_t name_start = name_end;
        while (name_start > at && is_name_char(text[name_start - 1])) --name_start;
        if (name_start == name_end) continue;
        const size_t after = sep.at + sep.length;
        size_t value = skip_to_value(text, after);
        const char quote = value < text.size() && is_quote(text[value]) ? text[value] : '\0';
        if (quote) ++value;
        // A plain name=value is left to the pairs of each word, which know its encoded forms.
        if (text[sep.at] == '=' && name_end == sep.at && value == after) continue;
        auto value_goes_on = [&](char c) {
            if (c == '\n' || c == '\r') return false;
            if (quote) return c != quote;
            return sep.colon || !(ends_word(c) || c == '&' || c == ';' || c == ',');
        };
        size_t value_end = value;
        while (value_end < text.size() && value_goes_on(text[value_end])) ++value_end;
        if (value_end == value ||
            !is_secret_pair(text.substr(name_start, name_end - name_start), text.substr(value, value_end - value)))
            continue;
        out += text.substr(at, value - at);
        out += kRedacted;
        at = value_end;
        sep.at = value_end == 0 ? 0 : value_end - 1;
        sep.length = 1;
    }
    out += text.substr(at);
    return out;
}

bool is_base64url_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// A JSON Web Token standing alone: two JSON objects in base64url (each begins "eyJ", the form of
// '{"') and a signature, possibly empty, joined by dots.
std::string redact_jwts(std::string_view text) {
    auto run_end = [&](size_t at) {
        while (at < text.size() && is_base64url_char(text[at])) ++at;
        return at;
    };
    std::string out;
    size_t at = 0;
    for (size_t found = text.find("eyJ"); found != std::string_view::npos; found = text.find("eyJ", found + 1)) {
        if (found < at || (found > 0 && is_base64url_char(text[found - 1]))) continue;
        const size_t header_end = run_end(found);
        if (header_end >= text.size() || text[header_end] != '.' || text.substr(header_end + 1, 3) != "eyJ") continue;
        const size_t payload_end = run_end(header_end + 1);
        if (payload_end >= text.size() || text[payload_end] != '.') continue;
        const size_t end = run_end(payload_end + 1);
        out += text.substr(at, found - at);
        out += kRedacted;
        at = end;
    }
    out += text.substr(at);
    return out;
}

bool is_base64_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/'; }

// Whether the word is base64 of "user:password", as a Basic credential is. Plain words after
// "basic" ("basic usage") decode to no such pair and stay.
bool is_basic_credential(std::string_view word) {
    while (!word.empty() && word.back() == '=') word.remove_suffix(1);
    if (word.size() < 4 || !std::all_of(word.begin(), word.end(), is_base64_char)) return false;
    auto sextet = [](char c) -> uint32_t {
        if (c >= 'A' && c <= 'Z') return uint32_t(c - 'A');
        if (c >= 'a' && c <= 'z') return uint32_t(c - 'a' + 26);
        if (c >= '0' && c <= '9') return uint32_t(c - '0' + 52);
        return c == '+' ? 62 : 63;
    };
    uint32_t bits = 0;
    int held = 0;
    bool colon = false;
    for (char c : word) {
        bits = (bits << 6) | sextet(c);
        held += 6;
        if (held >= 8) {
            held -= 8;
            const auto byte = static_cast<unsigned char>((bits >> held) & 0xff);
            if (byte < 0x20 || byte == 0x7f) return false;  // credentials are text
            colon |= byte == ':';
        }
    }
    return colon;
}

// A credential that follows a scheme word and blanks: "Bearer <token>", "Basic <base64>",
// "auth_code <code>" wherever they stand.
std::string redact_after(std::string_view text, std::string_view marker, bool (*is_credential)(std::string_view)) {
    std::string out;
    size_t at = 0;
    for (size_t found = find_folded(text, marker); found != std::string_view::npos;
         found = find_folded(text, marker, found + 1)) {
        size_t value = found + marker.size();
        if (found < at || value >= text.size() || !is_blank(text[value])) continue;
        while (value < text.size() && is_blank(text[value])) ++value;
        size_t value_end = value;
        while (value_end < text.size() && !ends_word(text[value_end])) ++value_end;
        out += text.substr(at, value - at);
        const auto word = text.substr(value, value_end - value);
        if (word.empty() || word == kRedacted || !is_credential(word))
            out += word;
        else
            out += kRedacted;
        at = value_end;
    }
    out += text.substr(at);
    return out;
}

bool any_word(std::string_view) { return true; }

std::string redact_bearer(std::string_view text) {
    std::string out = redact_after(text, "bearer", any_word);
    out = redact_after(out, "basic", is_basic_credential);
    return redact_after(out, "auth_code", any_word);
}

struct Quotes {
    std::string_view open, close;
};

// The escaped quote first: inside a JSON text that did not parse, a quoted value stands as \"x\".
constexpr std::array<Quotes, 6> kValueQuotes = {
    {{"\\\"", "\\\""}, {"\"", "\""}, {"'", "'"}, {"“", "”"}, {"‘", "’"}, {"「", "」"}}};

// Where the value said after a password's name ends: a quoted one at its closing quote, any other
// at the end of the line, for a password may hold blanks ("pwA pwB") and nothing tells where it
// stops. A lost word after it ("password is wrong") is cheaper than a kept half of a password.
std::pair<size_t, size_t> spoken_value(std::string_view text, size_t value) {
    for (const auto& quotes : kValueQuotes) {
        if (text.substr(value, quotes.open.size()) != quotes.open) continue;
        const size_t start = value + quotes.open.size();
        const size_t close = text.find(quotes.close, start);
        const size_t line_end = std::min(text.find_first_of("\r\n", start), text.size());
        return {start, std::min(close, line_end)};
    }
    return {value, std::min(text.find_first_of("\r\n", value), text.size())};
}

// Blanks between a password's name, its separator and its value, also the ideographic space of
// Chinese input and line breaks: a form's label may stand on the line before what was typed in.
size_t skip_gap(std::string_view text, size_t at) {
    static constexpr std::string_view kIdeographicSpace = "\u3000";
    for (;;) {
        if (at < text.size() && (is_blank(text[at]) || text[at] == '\n' || text[at] == '\r'))
            ++at;
        else if (text.substr(at, kIdeographicSpace.size()) == kIdeographicSpace)
            at += kIdeographicSpace.size();
        else
            return at;
    }
}

// "password hunter2", "Password \"pw A\"", "密码 pwA pwB", "密码：x", "密码=x", "password\nx": a
// password said in words, with or without a separator of either width, its value on the same line
// or a later one. An English name with "=" or ":" and its value on the same line is left to the
// passes that know pairs, which keep what follows the value's word.
std::string redact_spoken_passwords(std::string_view text) {
    static constexpr std::array<std::string_view, 5> kNames = {"password", "passwd", "passphrase", "密码", "密碼"};
    std::string out;
    size_t at = 0;
    for (size_t from = 0;;) {
        size_t found = std::string_view::npos, name_length = 0;
        bool chinese = false;
        for (const auto name : kNames)
            if (const size_t where = find_folded(text, name, from); where < found)
                found = where, name_length = name.size(), chinese = static_cast<unsigned char>(name[0]) >= 0x80;
        if (found == std::string_view::npos) break;
        from = found + 1;
        const size_t name_end = found + name_length;
        size_t value = skip_gap(text, name_end);
        const Separator separator = separator_at(text, value);
        if (separator.length) {
            value = skip_gap(text, value + separator.length);
            const std::string_view between = text.substr(separator.at, value - separator.at);
            if (!chinese && separator.length == 1 && between.find_first_of("\r\n") == std::string_view::npos) continue;
        }
        if (value == name_end || value >= text.size()) continue;
        const auto [start, end] = spoken_value(text, value);
        if (end == start || text.substr(start, kRedacted.size()) == kRedacted) continue;
        out += text.substr(at, start - at);
        out += kRedacted;
        at = from = end;
    }
    out += text.substr(at);
    return out;
}

// A PEM private key block: its body goes, up to its end line (or the end of the text when that is
// cut off); its markers stay, so that a reader sees what was there.
std::string redact_private_keys(std::string_view text) {
    static constexpr std::string_view kBegin = "-----BEGIN ", kDashes = "-----", kEnd = "-----END ";
    std::string out;
    size_t at = 0;
    for (size_t begin = text.find(kBegin); begin != std::string_view::npos; begin = text.find(kBegin, begin + 1)) {
        if (begin < at) continue;
        const size_t label_end = text.find(kDashes, begin + kBegin.size());
        if (label_end == std::string_view::npos) break;
        const std::string_view label = text.substr(begin + kBegin.size(), label_end - begin - kBegin.size());
        if (label.find('\n') != std::string_view::npos || find_folded(label, "private key") == std::string_view::npos)
            continue;
        const size_t body = label_end + kDashes.size();
        const size_t end = std::min(text.find(kEnd, body), text.size());
        out += text.substr(at, body - at);
        out += kRedacted;
        at = end;
    }
    out += text.substr(at);
    return out;
}

// How many blanks a password inside user-info may hold: a colon further back is other text.
constexpr int kMostUserInfoBlanks = 3;

// Where user-info starts inside the word that holds its colon ("alice:a", "http://alice:a"), when
// it is one: a user name before the colon, and more after it.
std::optional<size_t> user_info_start(std::string_view word) {
    size_t start = 0;
    if (auto scheme = find_scheme(word)) {
        start = scheme->first + scheme->second;
    } else if (const size_t separator = word.find_last_of("/=(,;"); separator != std::string_view::npos) {
        start = separator + 1;
    }
    const std::string_view info = word.substr(start);
    const size_t colon = info.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == info.size() ||
        info.find_first_of("/@") != std::string_view::npos || lower(info.substr(0, colon)) == "mailto" ||
        !std::all_of(info.begin(), info.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) { return is_name_char(c) || c == '%' || c == '+'; }))
        return std::nullopt;
    return start;
}

// "alice:a b@host", "http://alice:a b@host/": user-info whose password holds blanks is split into
// words that each look harmless. A word with an "@" and no colon or path before it ends it; the
// nearest earlier word on the line that holds a colon starts it, when a user name stands there.
std::string strip_spaced_user_info(std::string_view text) {
    std::string out;
    size_t at = 0;
    for (size_t sign = text.find('@'); sign != std::string_view::npos; sign = text.find('@', sign + 1)) {
        if (sign + 1 >= text.size()) break;
        if (!std::isalnum(static_cast<unsigned char>(text[sign + 1])) && text[sign + 1] != '[') continue;
        size_t word_start = sign;
        while (word_start > at && !ends_word(text[word_start - 1])) --word_start;
        if (text.substr(word_start, sign - word_start).find_first_of(":/") != std::string_view::npos) continue;
        std::optional<size_t> start;
        size_t cursor = word_start;
        for (int blanks = 0; blanks < kMostUserInfoBlanks && !start; ++blanks) {
            size_t end = cursor;
            while (end > at && is_blank(text[end - 1])) --end;
            size_t begin = end;
            while (begin > at && !ends_word(text[begin - 1])) --begin;
            if (end == cursor || begin == end) break;
            const std::string_view word = text.substr(begin, end - begin);
            if (word.find('@') != std::string_view::npos) break;
            if (word.find(':') != std::string_view::npos) {
                if (auto info = user_info_start(word)) start = begin + *info;
                break;
            }
            cursor = begin;
        }
        if (!start) continue;
        out += text.substr(at, *start - at);
        at = sign + 1;
    }
    out += text.substr(at);
    return out;
}

std::string strip_addresses(std::string_view original) {
    const std::string text = strip_spaced_user_info(
        redact_jwts(redact_spoken_passwords(redact_bearer(redact_header_values(redact_private_keys(original))))));
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        if (ends_word(text[at])) {
            out += text[at++];
            continue;
        }
        size_t end = at;
        while (end < text.size() && !ends_word(text[end])) ++end;
        out += redact_word(std::string_view(text).substr(at, end - at));
        at = end;
    }
    return out;
}

template <class J>
void redact_value(J& value, int depth);

// Deepest bracket nesting of a JSON text, brackets inside strings not counted.
int nesting_depth(std::string_view text) {
    int depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

template <class J>
bool redact_json_text(std::string_view text, std::string& out, int depth) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || (text[first] != '{' && text[first] != '[')) return false;
    auto parsed = J::parse(text, nullptr, false);
    if (parsed.is_discarded()) return false;
    // Copying or comparing a parsed value recurses once per level: a text nested deeper than the
    // walk would go is replaced whole, like a deep value, before it can exhaust the stack.
    if (depth + nesting_depth(text) > kMaxDepth) {
        out = std::string(kRedacted);
        return true;
    }
    auto redacted = parsed;
    redact_value(redacted, depth + 1);
    out = redacted == parsed ? std::string(text) : redacted.dump();
    return true;
}

std::string redact_text_at(std::string_view text, int depth) {
    std::string out;
    // Order is kept, so an unchanged record is written back exactly as the UI printed it.
    if (redact_json_text<nlohmann::ordered_json>(text, out, depth)) return out;
    return strip_addresses(text);
}

template <class J>
void redact_value(J& value, int depth) {
    if (depth > kMaxDepth) {
        value = std::string(kRedacted);
        return;
    }
    if (value.is_string()) {
        value = redact_text_at(value.template get_ref<const std::string&>(), depth);
    } else if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (is_secret_key(it.key()) ||
                (it.value().is_string() && is_secret_pair(it.key(), it.value().template get_ref<const std::string&>())))
                it.value() = std::string(kRedacted);
            else
                redact_value(it.value(), depth + 1);
        }
    } else if (value.is_array()) {
        for (auto& item : value) redact_value(item, depth + 1);
    }
}

}  // namespace

bool is_secret_key(std::string_view key) {
    // "session" is not among them: a session id names a playback attempt and is what the log is
    // read by. Session keys and cookies still match their own words.
    static constexpr std::array<std::string_view, 11> kSecretWords = {"token",      "secret",     "password", "passwd",
                                                                      "passphrase", "pwd",        "auth",     "cookie",
                                                                      "csrf",       "credential", "signature"};
    static constexpr std::array<std::string_view, 6> kSecretEndings = {"apikey",     "accesskey", "privatekey",
                                                                       "sessionkey", "sessdata",  "sessid"};
    // Short names that would match too much inside other words, so only as the whole name.
    static constexpr std::array<std::string_view, 9> kSecretNames = {"key", "vkey", "pass",    "sign", "sig",
                                                                     "jwt", "otp",  "music_u", "sid"};
    const std::string name = lower(key);
    if (std::find(kSecretNames.begin(), kSecretNames.end(), name) != kSecretNames.end()) return true;
    // "X-Api-Key", "access_key": the endings count whatever separates their words.
    std::string joined = name;
    std::erase_if(joined, [](char c) { return c == '-' || c == '_' || c == '.'; });
    // A site's session cookie ("sessionid", "JSESSIONID"); the player's own "sessionId" is not one.
    if (joined.ends_with("sessionid") && !key.ends_with("essionId")) return true;
    return std::any_of(kSecretWords.begin(), kSecretWords.end(),
                       [&](std::string_view word) { return name.find(word) != std::string::npos; }) ||
           std::any_of(kSecretEndings.begin(), kSecretEndings.end(),
                       [&](std::string_view ending) { return joined.ends_with(ending); });
}

namespace {

// The app's own failure codes are words ("timeout", "private-address", "ECONNRESET") or short
// numbers (an HTTP status, a service's answer code); an authorisation code is neither.
bool is_failure_code(std::string_view value) {
    std::string_view digits = value;
    if (digits.starts_with('-')) digits.remove_prefix(1);
    if (!digits.empty() && digits.size() <= 5 &&
        std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return true;
    auto word_of = [&](auto is_letter) {
        return std::all_of(value.begin(), value.end(),
                           [&](unsigned char c) { return is_letter(c) || c == '-' || c == '_'; });
    };
    return !value.empty() && (word_of([](unsigned char c) { return std::islower(c) != 0; }) ||
                              word_of([](unsigned char c) { return std::isupper(c) != 0; }));
}

}  // namespace

bool is_secret_pair(std::string_view key, std::string_view value) {
    if (is_secret_key(key)) return true;
    return lower(key) == "code" && !value.empty() && value != kRedacted && !is_failure_code(value);
}

std::string redact_text(std::string_view text) { return redact_text_at(text, 0); }

void redact_entry(Json& entry) { redact_value(entry, 0); }

namespace {

// How a secret may stand in a text besides itself: percent-encoded as a form or an address
// carries it, and escaped inside a JSON text.
std::vector<std::string> written_forms(const std::vector<std::string>& secrets) {
    std::vector<std::string> forms;
    for (const auto& secret : secrets) {
        if (secret.empty()) continue;
        std::string encoded;
        for (unsigned char c : secret) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
                encoded += char(c);
            } else {
                static constexpr char kHex[] = "0123456789ABCDEF";
                encoded += {'%', kHex[c >> 4], kHex[c & 15]};
            }
        }
        const std::string quoted = Json(secret).dump(-1, ' ', false, Json::error_handler_t::replace);
        for (std::string form : {secret, encoded, lower(encoded), quoted.substr(1, quoted.size() - 2)})
            if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
    }
    // The longest first: a form that holds another is replaced whole.
    std::sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return forms;
}

void replace_live_secrets(Json& value, const std::vector<std::string>& forms, int depth) {
    if (depth > kMaxDepth) return;
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        for (const auto& form : forms) {
            for (size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + kRedacted.size()))
                text.replace(at, form.size(), kRedacted);
        }
    } else if (value.is_structured()) {
        for (auto& item : value) replace_live_secrets(item, forms, depth + 1);
    }
}

}  // namespace

void redact_entry(Json& entry, const std::vector<std::string>& live_secrets) {
    redact_value(entry, 0);
    replace_live_secrets(entry, written_forms(live_secrets), 0);
}

}  // namespace ulvo
