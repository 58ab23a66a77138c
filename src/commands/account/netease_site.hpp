// The outside music service's web site as the account commands see it: its origin, the domains
// its login may visit, the paths its API calls may take, and the login window's size.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace ulvo {

struct NeteaseSite {
    std::string origin;                // "https://host[:port]", no trailing slash
    std::vector<std::string> domains;  // registrable domains (or exact hosts) the login may visit

    // https only, and a host equal to one of the domains or below one of them.
    bool allows(const std::string& address) const;
    std::string login_page() const { return origin + "/#/login"; }
    // The address of an API path, or nullopt ("invalid path") when it is malformed or leaves the
    // origin.
    std::optional<std::string> resolve_path(const std::string& path) const;
    // Whether a cookie store key (a host or a registrable domain) belongs to the login's domains.
    bool owns_cookie_domain(const std::string& domain) const;
};

// The real site.
NeteaseSite netease_site();

// The site the commands use: under automation a test may stand a server of its own in for the
// real origin (ULVO_AUTOMATION_NETEASE_ORIGIN); its host then joins the domains. Never otherwise.
NeteaseSite effective_netease_site(bool under_automation);

// The page the login window shows when an address could not be loaded: what happened, in the
// app's language, and a link that tries the address again. The address is escaped.
std::string login_failure_page(const std::string& address);

// The login window's inner size on the monitor that shows the main window; 1000 x 720 without one.
platform::Size login_window_size(const std::optional<platform::Monitor>& monitor);

}  // namespace ulvo
