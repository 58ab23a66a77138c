// The bridge's two scripts, embedded at build time from src/platform/bridge/.
#pragma once

#include <string>

namespace ulvo::platform::linux_gtk {

// The script world that alone holds the command handler and the port script.
inline constexpr const char* kBridgeWorld = "ulvo-bridge";

// The page-world script that offers the shell object, for a window with this label; the picture
// token goes into the addresses of the app's picture route.
std::string shell_script_source(const std::string& label, const std::string& picture_token);

// The script for the bridge's own world that relays the page's calls to the handler.
std::string port_script_source();

}  // namespace ulvo::platform::linux_gtk
