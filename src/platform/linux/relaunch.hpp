// Starting a fresh copy of the running executable, for a restart.
#pragma once

#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace ulvo::platform::linux_gtk {

// The arguments this process was started with, argv[0] included.
std::vector<std::string> own_arguments();

// Starts the running executable again as a new, detached process with the same arguments and
// `extra_env` ("NAME=value") added to this process's environment.
ShellError start_new_copy(const std::vector<std::string>& extra_env);

}  // namespace ulvo::platform::linux_gtk
