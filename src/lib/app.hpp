// Host start-up: prepares the environment, assembles the shell and runs its event loop.
#pragma once

#include <optional>
#include <string>

namespace ulvo {

class HostState;

// The start-up routine; returns the process exit code when the event loop ends.
int run();

// The set-up hook: starts the long-lived host machinery in its fixed order.
std::optional<std::string> setup_host(HostState& host);

}  // namespace ulvo
