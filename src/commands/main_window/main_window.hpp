// The main window's own commands: minimise, show, maximise and hide, acting on the caller.
#pragma once

#include <string>

#include "lib/command.hpp"

namespace ulvo {

class HostState;

// Brings the main window back from the taskbar, the tray, hiding or mini mode, and gives it the focus.
void restore_main_window(HostState& host);

// "normal.closeBehavior" as stored now: the text when it is one, else "minimize".
std::string read_close_behavior(const HostState& host);

// The module's command rows, in table order.
std::vector<CommandRow> main_window_commands();

}  // namespace ulvo
