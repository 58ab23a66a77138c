// Update check, download, verification and installation.
#pragma once

#include "commands/updates/update_service.hpp"
#include "lib/command.hpp"

namespace ulvo {

// The module's command rows, in table order.
std::vector<CommandRow> updater_commands();

}  // namespace ulvo
