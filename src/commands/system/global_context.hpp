// The facts every window needs before it touches the disk: version, folders and platform.
#pragma once

#include <filesystem>
#include <optional>

#include "lib/command.hpp"

namespace ulvo {

// The standard folders as the desktop reports them; a missing one is one it cannot name.
struct StandardFolders {
    std::optional<std::filesystem::path> user_data;
    std::optional<std::filesystem::path> config_fallback;  // used when there is no data folder
    std::optional<std::filesystem::path> downloads;
    std::optional<std::filesystem::path> music;
    std::filesystem::path temp;
};

// The `GlobalContext` record, keys in their fixed order.
Json global_context_record(const StandardFolders& folders, bool wayland);

// The module's command rows, in table order.
std::vector<CommandRow> global_context_commands();

}  // namespace ulvo
