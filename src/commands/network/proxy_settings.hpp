// The user's proxy as stored in the configuration, and the addresses derived from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json.hpp"

namespace ulvo {

// Hosts and ranges that never go through the user's proxy (libcurl's no-proxy syntax).
inline constexpr const char* kProxyBypassList = "localhost,127.0.0.1,::1,10.0.0.0/8,172.16.0.0/12,192.168.0.0/16";

struct ProxyEndpoint {
    std::string host;
    uint16_t port = 0;
    bool operator==(const ProxyEndpoint&) const = default;
};

struct ProxySettings {
    bool enabled = false;
    std::string host;
    std::string port;
    std::string username;
    std::string password;

    bool operator==(const ProxySettings&) const = default;

    std::optional<ProxyEndpoint> endpoint() const;
    bool is_active() const { return enabled && endpoint().has_value(); }
    // "http://host:port" from the endpoint, the host as typed.
    std::optional<std::string> proxy_url() const;
};

// Reads the five "network.proxy.*" keys of a configuration object; never fails.
ProxySettings read_proxy_settings(const Json& config);

// Why an HTTP client would refuse the proxy address, or nullopt when it is usable.
std::optional<std::string> proxy_url_refusal(const ProxyEndpoint& endpoint);

// The proxy as a client should use it: present only when enabled, valid and usable. A refused
// address is logged and means a direct connection.
std::optional<std::string> usable_proxy_url(const ProxySettings& settings);

// The proxy address with the user's credentials as URL user information, or nullopt.
std::optional<std::string> updater_proxy_url(const ProxySettings& settings);

}  // namespace ulvo
