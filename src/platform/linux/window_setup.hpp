// Window and web view settings from the manifest's window table, and their signal wiring.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/linux/gtk_shell.hpp"

namespace ulvo::platform::linux_gtk {

void configure_gtk_window(GtkWindow* window, const WindowConfig& config, const std::vector<uint8_t>& icon_png);
void connect_window_signals(GtkShell& shell, GtkAppWindow& window);
void connect_view_signals(GtkShell& shell, GtkAppWindow& window);

}  // namespace ulvo::platform::linux_gtk
