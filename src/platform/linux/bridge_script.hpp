// The shell object's script, embedded at build time from src/platform/bridge/shell_bridge.js.
#pragma once

#include <string>

namespace ulvo::platform::linux_gtk {

// The script to inject into a window: the function expression called with the per-run message
// key and the window's label.
std::string bridge_script_source(const std::string& key, const std::string& label);

}  // namespace ulvo::platform::linux_gtk
