#include "commands/diagnostics/log_redaction.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace ulvo {

namespace {

// Deeper values are replaced whole rather than walked, so a hostile entry cannot exhaust the stack.
constexpr int kMaxDepth = 64;

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool starts_with_scheme(std::string_view text, size_t at, std::string_view scheme) {
    if (at + scheme.size() > text.size()) return false;
    return lower(text.substr(at, scheme.size())) == scheme;
}

size_t scheme_length_at(std::string_view text, size_t at) {
    if (starts_with_scheme(text, at, "https://")) return 8;
    if (starts_with_scheme(text, at, "http://")) return 7;
    return 0;
}

bool ends_address(char c) {
    return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
}

// One address without its user-info and query; the fragment is kept.
std::string strip_address(std::string_view address, size_t scheme_length) {
    std::string_view rest = address.substr(scheme_length);
    const size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
    const size_t at_sign = rest.substr(0, authority_end).rfind('@');
    if (at_sign != std::string_view::npos) rest.remove_prefix(at_sign + 1);
    std::string out(address.substr(0, scheme_length));
    const size_t query = rest.find('?');
    if (query == std::string_view::npos) {
        out += rest;
        return out;
    }
    out += rest.substr(0, query);
    const size_t fragment = rest.find('#', query);
    if (fragment != std::string_view::npos) out += rest.substr(fragment);
    return out;
}

std::string strip_addresses(std::string_view text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t scheme = scheme_length_at(text, at);
        if (scheme == 0) {
            out += text[at++];
            continue;
        }
        size_t end = at + scheme;
        while (end < text.size() && !ends_address(text[end])) ++end;
        out += strip_address(text.substr(at, end - at), scheme);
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
            if (is_secret_key(it.key()))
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
    static constexpr std::array<std::string_view, 5> kSecretWords = {"cookie", "authorization", "password", "token",
                                                                     "csrf"};
    const std::string name = lower(key);
    return std::any_of(kSecretWords.begin(), kSecretWords.end(),
                       [&](std::string_view word) { return name.find(word) != std::string::npos; });
}

std::string redact_text(std::string_view text) { return redact_text_at(text, 0); }

void redact_entry(Json& entry) { redact_value(entry, 0); }

}  // namespace ulvo
