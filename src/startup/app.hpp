// Host start-up: prepares the environment, assembles the shell and runs its event loop.
#pragma once

#include <optional>
#include <string>

namespace ulvo {

class HostState;

// The start-up routine; ends the process with the exit code when the event loop ends.
[[noreturn]] void run();

// The set-up hook: starts the long-lived host machinery in its fixed order.
std::optional<std::string> setup_host(HostState& host);

// The "app-start" record of the set-up hook; failures are not reported.
void write_app_start_record(HostState& host);

}  // namespace ulvo
