// The host's commands as one table: every area's rows, concatenated in a fixed order. A row whose
// body is not built answers "Command {name} not found".
#pragma once

#include <vector>

#include "lib/command.hpp"

namespace ulvo {

std::vector<CommandRow> command_table();

}  // namespace ulvo
