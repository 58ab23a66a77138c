// The UI's only access to files: the fs_* commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/command.hpp"

namespace ulvo {

inline constexpr const char* kInvalidPath = "invalid path";

// Paths from the UI are used as given, but only absolute ones: a relative path would depend on
// whatever the process's working directory happens to be. A NUL byte is refused too: the system
// would read the path only up to it, so "<folder>\0<name>" would act on the folder itself.
bool is_usable_path(const std::string& path);

// The bytes `fs_write_file` writes for a content value; nothing for an unusable content.
std::optional<std::vector<uint8_t>> content_bytes(const Json& content, bool is_binary);

// The module's command rows, in table order.
std::vector<CommandRow> fs_util_commands();

}  // namespace ulvo
