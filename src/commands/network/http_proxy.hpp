// The user's HTTP proxy: reading the settings, applying them to HTTP clients and web views.
#pragma once

#include <optional>
#include <string>

#include "commands/network/proxy_settings.hpp"
#include "lib/command.hpp"
#include "platform/shell.hpp"

typedef void CURL;

namespace ulvo {

class HostState;

// Sets the user's proxy on a libcurl handle, or explicitly no proxy at all (never the
// environment's), with the fixed list of local addresses that bypass it.
void apply_proxy_to_curl(CURL* handle, const HostState& host);

// Whether the user's proxy is enabled and its address valid. Reads the settings afresh.
bool user_proxy_active(const HostState& host);

// Same test before the host state exists (start-up step 1).
bool user_proxy_active_at_startup();

// Applies the current proxy settings to the web view of one window; an error text on failure.
std::optional<std::string> apply_proxy_to_web_view(HostState& host, const std::string& label);

// Call before the windows' web views get their proxy at start-up. A web view keeps what it was
// given then; but a keyring that answers only later (an unlock prompt) hands the proxy password
// over after that, and the web views then get the proxy again, once, with it.
void give_web_views_a_late_proxy_password(HostState& host);

// The proxy settings as they are in the configuration right now.
ProxySettings current_proxy_settings(const HostState& host);

// apply_proxy_to_curl with settings already read.
void apply_proxy_settings_to_curl(CURL* handle, const ProxySettings& settings);

// What a web view is given for these settings: nullopt means a direct connection.
std::optional<platform::WebViewProxy> web_view_proxy(const ProxySettings& settings);

// The module's command rows, in table order (none: the radio area owns its directory request).
std::vector<CommandRow> http_proxy_commands();

}  // namespace ulvo
