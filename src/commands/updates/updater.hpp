// Update check, download, verification and installation.
#pragma once

#include "commands/updates/update_service.hpp"
#include "lib/command.hpp"

namespace ulvo {

// At start-up, on a thread of its own: removes what an interrupted install left beside the program.
void remove_update_leftovers_in_background();

// The module's command rows, in table order.
std::vector<CommandRow> updater_commands();

}  // namespace ulvo
