// Turning arbitrary bytes into valid UTF-8 text for the UI.
#pragma once

#include <string>
#include <string_view>

namespace ulvo {

// Copies the bytes, replacing every byte that does not start or continue a well-formed UTF-8
// sequence (overlong forms, surrogates and code points past U+10FFFF included) with U+FFFD.
std::string repair_utf8(std::string_view bytes);

// Whether the bytes are well-formed UTF-8 by the same rules, so that `repair_utf8` would keep them.
bool is_valid_utf8(std::string_view bytes);

}  // namespace ulvo
