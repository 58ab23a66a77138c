// Window and web view settings from the manifest's window table, and their signal wiring.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/linux/gtk_shell.hpp"

namespace ulvo::platform::linux_gtk {

void configure_gtk_window(GtkWindow* window, const WindowConfig& config, const std::vector<uint8_t>& icon_png);
void connect_window_signals(GtkShell& shell, GtkAppWindow& window);
void connect_view_signals(GtkShell& shell, GtkAppWindow& window);
// Keeps the web view's own context menu (Back, Forward, Stop, Reload, ...) out of the window: the
// pages open their own menus, and a reload would lose the page's state and stop playback.
void refuse_builtin_context_menu(WebKitWebView* view);

}  // namespace ulvo::platform::linux_gtk
