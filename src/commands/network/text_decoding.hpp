// Turning an HTTP body into text the way a browser would: charset label, byte-order mark, and
// replacement characters for malformed input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvo {

// The encoding's canonical name for a WHATWG encoding label (any case, surrounding blanks
// ignored), or nullopt when the label names no encoding.
std::optional<std::string> encoding_for_label(std::string_view label);

// The "charset" parameter of a media type, or nullopt when there is none or it does not parse.
std::optional<std::string> charset_parameter(std::string_view content_type);

// UTF-8 text of the body; never fails.
std::string decode_http_text(const std::vector<uint8_t>& bytes, std::string_view content_type);

// The same for a body held as a string: valid UTF-8 without a mark is handed back as it is,
// sparing a copy of a body that may be megabytes long.
std::string decode_http_text(std::string&& bytes, std::string_view content_type);

}  // namespace ulvo
