// The outside music service account: its login window, session and requests.
#pragma once

#include "lib/command.hpp"

namespace ulvo {

// The module's command rows, in table order.
std::vector<CommandRow> netease_commands();

}  // namespace ulvo
