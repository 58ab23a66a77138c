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

CommandResult open_external(const Args& args, const CommandContext& ctx);
CommandResult open_path(const Args& args, const CommandContext& ctx);
CommandResult show_item_in_folder(const Args& args, const CommandContext& ctx);
CommandResult get_cache_size(const Args& args, const CommandContext& ctx);
CommandResult clear_cache(const Args& args, const CommandContext& ctx);
CommandResult restart_app(const Args& args, const CommandContext& ctx);
CommandResult exit_app(const Args& args, const CommandContext& ctx);

}  // namespace ulvo
