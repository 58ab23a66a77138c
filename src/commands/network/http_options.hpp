// The options of a bridged HTTP request and the checks on method, address, headers and forms.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json.hpp"

namespace ulvo {

using AddressRule = std::function<bool(const std::array<uint8_t, 16>& bytes, bool v6)>;

struct HttpOptions {
    std::optional<std::string> method;
    std::vector<std::pair<std::string, std::string>> headers;  // in the caller's order
    std::optional<Json> body;                                  // null counts as absent
    std::optional<uint64_t> timeout_ms;
    std::optional<Json> form;       // an object
    std::optional<Json> form_data;  // an object
    std::optional<std::vector<uint8_t>> binary;
    std::optional<std::string> response_type;
    bool follow_redirects = true;
    // Set by the host for source-script requests, never from the caller's options: every address
    // the request connects to (or, through a proxy, every host it names) must pass it.
    AddressRule address_allowed;
    // Set by the host when the caller takes a large body as raw bytes beside the answer.
    bool body_apart = false;
};

// The answer to a source-script request for an address the user has not allowed: a failure code of
// its own, so the UI can name the switch that allows it.
inline constexpr const char* kPrivateAddressRefusal = "private-address";

// Decodes the object form or the array form (the values in field order); a text saying what
// does not fit when the value cannot be decoded. Null is the empty options.
std::variant<HttpOptions, std::string> decode_http_options(const Json& value);

// Decoding failures only, for the command table's record check.
std::optional<std::string> check_http_options(const Json& value);

// nullopt: not a valid HTTP token. Well-known methods are upper-cased, others kept as given.
std::optional<std::string> parse_http_method(const std::optional<std::string>& method);

// The address in the form the HTTP library sends it, or nullopt unless http(s) with a host.
std::optional<std::string> parse_http_url(const std::string& url);

// The headers that can be sent: a valid name and a value without control characters. The body's
// framing ("Content-Length", "Transfer-Encoding") is always the HTTP library's own: a caller's
// value that disagrees with the body would let the rest of it pass for a further request on a
// connection that other callers reuse.
std::vector<std::pair<std::string, std::string>> request_headers(
    const std::vector<std::pair<std::string, std::string>>& headers);

struct InvalidBody {};
// A form field's text: nullopt skips the field; lists and objects cannot be sent.
std::variant<std::optional<std::string>, InvalidBody> form_value(const Json& value);

// application/x-www-form-urlencoded, keys in byte order; an error for unsendable values.
std::optional<std::string> encode_form(const Json& form);

bool is_http_token(const std::string& text);

}  // namespace ulvo
