// The radio directories' host side: fetching directory JSON for the main window.
#pragma once

#include "lib/command.hpp"

namespace ulvo {

// The module's command rows, in table order.
std::vector<CommandRow> radio_commands();

}  // namespace ulvo
