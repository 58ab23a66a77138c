// The main window's own commands: minimise, show, maximise and hide, acting on the caller.
#pragma once

#include "lib/command.hpp"

namespace ulvo {

// The module's command rows, in table order.
std::vector<CommandRow> main_window_commands();

}  // namespace ulvo
