// Reading a relay request's query: the parameters, the caller's correlation id and the extra
// headers it wants sent upstream.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulvo::forwarder {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// "+" becomes a space and "%XX" that byte; a "%" not followed by two hex digits stays as it is.
// Bytes that are not UTF-8 become U+FFFD.
std::string percent_decode(std::string_view text);

// The parameters after the target's first "?"; a later parameter replaces an earlier one.
std::map<std::string, std::string> parse_query(std::string_view target);

// Range texts are written into the diagnostic log only when they look like ranges.
bool safe_range(std::string_view text);

// The caller's id when it has at most 100 ASCII letters, digits, "-" or ":"; otherwise none.
std::optional<std::string> checked_diagnostic_id(const std::optional<std::string>& text);

bool valid_header_name(std::string_view name);
// No control character except tab.
bool valid_header_value(std::string_view value);

// The "headers" parameter: a JSON object of text values, in the caller's order. Anything else
// (bad JSON, another type, one value that is not text) gives no extra headers at all.
HeaderList parse_extra_headers(const std::optional<std::string>& json);

// The header lines sent upstream: the extra headers minus the ones the relay owns, then identity
// encoding (the web view must never receive compressed audio), then the web view's own range.
std::vector<std::string> upstream_header_lines(const HeaderList& extra, const std::optional<std::string>& range);

std::string lower_ascii(std::string_view text);

}  // namespace ulvo::forwarder
