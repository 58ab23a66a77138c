// Starting a fresh copy of the running executable, for a restart.
#pragma once

#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace ulvo::platform::linux_gtk {

// The arguments this process was started with, argv[0] included.
std::vector<std::string> own_arguments();

// Starts the running executable again as a new, detached process with the same arguments, in this
// process's environment with `set_env` ("NAME=value") added and the `unset_env` names removed.
ShellError start_new_copy(const std::vector<std::string>& set_env, const std::vector<std::string>& unset_env);

}  // namespace ulvo::platform::linux_gtk
