// Host start-up: prepares the environment, assembles the shell and runs its event loop.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ulvo {

class HostState;

// What the command line asked for. Unknown arguments are ignored (a WebDriver session adds its own).
struct LaunchOptions {
    bool default_look = false;  // "--default-theme": start with the default look
};

LaunchOptions parse_launch_options(int argc, char** argv);

// The start-up routine; ends the process with the exit code when the event loop ends.
[[noreturn]] void run(const LaunchOptions& options);

// The set-up hook: starts the long-lived host machinery in its fixed order.
std::optional<std::string> setup_host(HostState& host);

// The "app-start" record of the set-up hook; failures are not reported.
void write_app_start_record(HostState& host);

}  // namespace ulvo
