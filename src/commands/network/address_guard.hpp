// Holds a transfer whose address came from a source script to the addresses a policy allows
// (with the user's switch off: public ones only). The decision is made on every connection the
// transfer opens, so a name that resolves to this machine or a redirect there is caught where it
// is actually connected; with a proxy making the connections, on every host named on the way.
#pragma once

#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commands/network/http_clients.hpp"
#include "commands/network/http_options.hpp"
#include "lib/net_target.hpp"

namespace ulvo {

struct AddressGuard {
    CURL* handle = nullptr;
    AddressRule allowed;
    std::vector<forwarder::IpAddress> proxy_addresses;  // the user's proxy may be anywhere
    uint16_t proxy_port = 0;
    bool proxied = false;
    bool refused = false;

    // Sets the handle up so that it opens connections only where the policy allows; false (and
    // `refused`) when `url` itself names a refused address.
    bool hold(const HttpClient& client, const std::string& url);

    bool allows(const forwarder::IpAddress& address) const { return allowed(address.bytes, address.v6); }
    bool is_proxy(const forwarder::IpAddress& address, uint16_t port) const;
    void find_proxy(const ProxySettings& settings);
    // A name that does not resolve here is left to the connection (which fails, or goes through
    // the proxy, whose own network the user chose); one that resolves must resolve to allowed
    // addresses only.
    bool allows_target(const std::string& url);
    // For a "Location" header of the answer being read: false when it leads to a refused host.
    bool allows_redirect(const std::string& location);
};

// The policy for addresses a source script gave while the user has not allowed this machine and
// the local network.
bool public_address(const std::array<uint8_t, 16>& bytes, bool v6);

}  // namespace ulvo
