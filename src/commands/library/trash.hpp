// Local music files moved to the desktop's trash, so that deleting a track can be undone there.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/command.hpp"

namespace ulvo {

// Moves one file to the trash of its volume (the freedesktop trash, as file managers use it).
// Answers nothing on success, else the reason.
std::optional<std::string> move_to_trash(const std::string& path);

// The module's command rows, in table order.
std::vector<CommandRow> trash_commands();

}  // namespace ulvo
