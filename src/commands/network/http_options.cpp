/*
 * Turns the caller's options value into HttpOptions and checks the pieces a request is built from.
 * decode_http_options walks the fields in kFieldOrder, by name in an object or by position in an
 * array, and hands each to decode_field, stopping at the first failure text. The other functions
 * are separate checks used when a request is built: normalising the method, parsing the address
 * through libcurl's URL API, filtering headers and encoding urlencoded form bodies.
 */
#include "commands/network/http_options.hpp"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <string_view>

#include "lib/arg_decoding.hpp"

namespace ulvo {

namespace {

using Failure = std::optional<std::string>;

// Each name's index is its position in the array form, and the object form decodes in the same
// order, so when several fields are bad, the earliest one here is the one reported.
constexpr std::array<std::string_view, 9> kFieldOrder = {
    "method", "headers", "body", "timeout", "form", "formData", "binary", "responseType", "followRedirects"};
constexpr size_t kArrayFields = 8;  // the array form predates followRedirects, which may be a ninth value

Failure invalid(const Json& value, const char* expected) {
    return "invalid type: " + describe_value(value) + ", expected " + expected;
}

// A null value leaves the field at its default, so followRedirects: null still means true; a name
// not handled below decodes to nothing without an error.
Failure decode_field(std::string_view field, const Json& value, HttpOptions& out) {
    if (value.is_null()) return std::nullopt;
    if (field == "method") {
        if (!value.is_string()) return invalid(value, "a string");
        out.method = value.get<std::string>();
    } else if (field == "headers") {
        if (!value.is_object()) return invalid(value, "a map");
        for (const auto& [name, text] : value.items()) {
            if (!text.is_string()) return invalid(text, "a string");
            out.headers.emplace_back(name, text.get<std::string>());
        }
    } else if (field == "body") {
        out.body = value;
    } else if (field == "timeout") {
        // Negative integers get their own message: -5 fails as an invalid value, while 1.5 or a
        // string fails as an invalid type.
        if (value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0)) {
            out.timeout_ms = value.get<uint64_t>();
        } else if (value.is_number_integer()) {
            return "invalid value: " + describe_value(value) + ", expected u64";
        } else {
            return invalid(value, "u64");
        }
    } else if (field == "form" || field == "formData") {
        if (!value.is_object()) return invalid(value, "a map");
        (field == "form" ? out.form : out.form_data) = value;
    } else if (field == "binary") {
        if (!value.is_array()) return invalid(value, "a sequence");
        std::vector<uint8_t> bytes;
        for (const auto& item : value) {
            // The sign test runs before get<uint64_t>(), so a negative item is never converted;
            // 255 is kept, while 256 and -1 are both rejected as u8.
            bool whole = item.is_number_unsigned() || (item.is_number_integer() && item.get<int64_t>() >= 0);
            if (!whole || item.get<uint64_t>() > 255) return invalid(item, "u8");
            bytes.push_back(static_cast<uint8_t>(item.get<uint64_t>()));
        }
        out.binary = std::move(bytes);
    } else if (field == "responseType") {
        if (!value.is_string()) return invalid(value, "a string");
        out.response_type = value.get<std::string>();
    } else if (field == "followRedirects") {
        if (!value.is_boolean()) return invalid(value, "a boolean");
        out.follow_redirects = value.get<bool>();
    }
    return std::nullopt;
}

bool is_token_char(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // The separator characters an HTTP token allows besides letters and digits.
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_sendable_value(const std::string& value) {
    for (unsigned char c : value)
        if ((c < 32 && c != '\t') || c == 127) return false;
    return true;
}

// Taken by value so it can be lower-cased in place: "Content-Length" and "CONTENT-LENGTH" both
// match.
bool is_framing_header(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name == "content-length" || name == "transfer-encoding";
}

void append_form_encoded(std::string& out, std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : text) {
        // Only letters, digits and * - . _ pass unchanged; a space becomes + and every other byte,
        // each byte of a multi-byte character included, becomes %XX in upper-case hex, so "a b&c"
        // becomes "a+b%26c".
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

struct UrlHandle {
    // Lets unique_ptr free the CURLU handle on every return path of parse_http_url.
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    // libcurl allocates the returned text, so it is copied and then released with curl_free; a
    // failed lookup, such as a part the address lacks, gives nullopt.
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string copy(text);
    curl_free(text);
    return copy;
}

}  // namespace

std::variant<HttpOptions, std::string> decode_http_options(const Json& value) {
    HttpOptions options;
    if (value.is_null()) return options;
    if (value.is_object()) {
        // Keys missing from kFieldOrder are never looked up, so unknown keys are ignored.
        for (auto field : kFieldOrder) {
            auto found = value.find(std::string(field));
            if (found == value.end()) continue;
            if (auto failure = decode_field(field, *found, options)) return *failure;
        }
        return options;
    }
    if (value.is_array()) {
        // Eight or nine values are accepted; the message names eight in both cases.
        if (value.size() < kArrayFields || value.size() > kFieldOrder.size())
            return "invalid length " + std::to_string(value.size()) + ", expected struct HttpOptions with 8 elements";
        for (size_t i = 0; i < value.size(); ++i)
            if (auto failure = decode_field(kFieldOrder[i], value[i], options)) return *failure;
        return options;
    }
    return *invalid(value, "struct HttpOptions");
}

std::optional<std::string> check_http_options(const Json& value) {
    auto decoded = decode_http_options(value);
    // The decoded options are discarded; only the failure text is passed on.
    if (auto* failure = std::get_if<std::string>(&decoded)) return *failure;
    return std::nullopt;
}

bool is_http_token(const std::string& text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (!is_token_char(c)) return false;
    return true;
}

std::optional<std::string> parse_http_method(const std::optional<std::string>& method) {
    // An absent method means GET; a given one that is not a token, the empty text included, is
    // refused.
    if (!method) return "GET";
    if (!is_http_token(*method)) return std::nullopt;
    std::string upper = *method;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Known methods match regardless of case: "post" becomes "POST", while "Fetch" is returned
    // unchanged.
    for (const char* known : {"GET", "PUT", "HEAD", "POST", "PATCH", "TRACE", "QUERY", "DELETE", "OPTIONS", "CONNECT"})
        if (upper == known) return upper;
    return *method;
}

std::optional<std::string> parse_http_url(const std::string& url) {
    std::unique_ptr<CURLU, UrlHandle> parsed(curl_url());
    // A NUL byte would cut the text short at c_str(), so such an address is refused rather than
    // parsed in part.
    if (!parsed || url.find('\0') != std::string::npos) return std::nullopt;
    // Encoding spaces and non-ASCII bytes the way a browser would keep script addresses usable.
    if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) != CURLUE_OK)
        return std::nullopt;
    auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
    if (!scheme || (*scheme != "http" && *scheme != "https")) return std::nullopt;
    auto host = url_part(parsed.get(), CURLUPART_HOST);
    if (!host || host->empty()) return std::nullopt;
    // The result is libcurl's reassembled address with its encoding applied, not the caller's
    // text.
    return url_part(parsed.get(), CURLUPART_URL);
}

std::vector<std::pair<std::string, std::string>> request_headers(
    const std::vector<std::pair<std::string, std::string>>& headers) {
    std::vector<std::pair<std::string, std::string>> kept;
    for (const auto& [name, value] : headers)
        if (is_http_token(name) && is_sendable_value(value) && !is_framing_header(name)) kept.emplace_back(name, value);
    return kept;
}

std::variant<std::optional<std::string>, InvalidBody> form_value(const Json& value) {
    if (value.is_null()) return std::optional<std::string>{};
    if (value.is_string()) return std::optional<std::string>{value.get<std::string>()};
    if (value.is_boolean()) return std::optional<std::string>{value.get<bool>() ? "true" : "false"};
    // A number is sent as its JSON text.
    if (value.is_number()) return std::optional<std::string>{value.dump()};
    return InvalidBody{};
}

std::optional<std::string> encode_form(const Json& form) {
    std::string out;
    for (const auto& [key, value] : form.items()) {
        auto text = form_value(value);
        // One list or object value fails the whole form, not just its own field.
        if (std::holds_alternative<InvalidBody>(text)) return std::nullopt;
        const auto& field = std::get<std::optional<std::string>>(text);
        if (!field) continue;
        // The separator is written only between emitted fields, so {a:1, b:null, c:2} gives
        // "a=1&c=2".
        if (!out.empty()) out += '&';
        append_form_encoded(out, key);
        out += '=';
        append_form_encoded(out, *field);
    }
    return out;
}

}  // namespace ulvo
