// The host's commands as one table of rows: name, argument schema, caller rule, when it runs and
// its body. A row whose body is not built answers "Command {name} not found".
#pragma once

#include <vector>

#include "lib/command.hpp"

namespace ulvo {

std::vector<CommandRow> command_table();

}  // namespace ulvo
