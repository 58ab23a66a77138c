// The tray icon and its menu.
#pragma once

#include <optional>
#include <string>

namespace ulvo {

class HostState;

// Builds the menu items, the menu and the icon; an error text when any of them fails.
std::optional<std::string> build_tray(HostState& host);

// Keeps the tray's check marks in line with "app-config-update".
void listen_for_tray_config(HostState& host);

}  // namespace ulvo
