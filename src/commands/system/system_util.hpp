// Handing things to the desktop (addresses, files, the file manager), the web view's cache, and
// ending or restarting the application.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "lib/command.hpp"

namespace ulvo {

inline constexpr int kDirSizeMaxDepth = 12;

// Bytes below `folder`, links counted as links; parts that cannot be read count 0.
uint64_t dir_size(const std::filesystem::path& folder, int depth = 0);

// Only web and mail addresses leave the app: links come from third-party text.
bool is_openable_url(const std::string& url);

// The module's command rows, in table order.
std::vector<CommandRow> system_util_commands();

}  // namespace ulvo
