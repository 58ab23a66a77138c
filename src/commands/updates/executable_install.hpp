// Puts a new executable in place of the running one: written beside it, synced, made executable
// and renamed over it, so the path holds either the old or the whole new program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ulvo {

// The error text (in the user's language), or nullopt once the new program is in place.
std::optional<std::string> install_executable(const std::string& executable_path, std::string_view program);

}  // namespace ulvo
