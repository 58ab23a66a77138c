#include "commands/main_window/tray.hpp"

#include "lib/host_state.hpp"

namespace ulvo {

std::optional<std::string> build_tray(HostState&) { return std::nullopt; }

void listen_for_tray_config(HostState&) {}

}  // namespace ulvo
