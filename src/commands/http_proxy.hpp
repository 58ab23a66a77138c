// The user's HTTP proxy: reading the settings, applying them to HTTP clients and web views.
#pragma once

#include <optional>
#include <string>

namespace ulvo {

class HostState;

// Whether the user's proxy is enabled and its address valid. Reads the settings afresh.
bool user_proxy_active(const HostState& host);

// Same test before the host state exists (start-up step 1).
bool user_proxy_active_at_startup();

// Applies the current proxy settings to the web view of one window; an error text on failure.
std::optional<std::string> apply_proxy_to_web_view(HostState& host, const std::string& label);

}  // namespace ulvo
