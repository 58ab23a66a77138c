// Relay targets: parsing the upstream address and the public-address-only check that keeps radio
// streams from reaching the user's own machine or network.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvo::forwarder {

struct IpAddress {
    bool v6 = false;
    std::array<uint8_t, 16> bytes{};  // IPv4 uses the first four

    static std::optional<IpAddress> parse(std::string_view text);  // dotted IPv4 or IPv6, no brackets
    std::string text() const;
};

bool is_public_ip(const IpAddress& address);

using AddressPolicy = std::function<bool(const IpAddress&)>;
// Every address a host name resolves to; none when the lookup fails.
using Resolver = std::function<std::optional<std::vector<IpAddress>>(const std::string& host, uint16_t port)>;

std::optional<std::vector<IpAddress>> system_resolve(const std::string& host, uint16_t port);

struct TargetUrl {
    std::string url;          // normalised, as handed to libcurl
    std::string scheme;       // lower-case
    std::string host;         // as libcurl reads it (IPv6 in brackets); empty when absent
    std::string lookup_host;  // the host in ASCII (punycode), for lookups
    uint16_t port = 0;        // explicit, else the scheme's default
    bool has_credentials = false;

    bool is_http() const { return scheme == "http" || scheme == "https"; }
};

// None when the text is not an absolute address.
std::optional<TargetUrl> parse_target(std::string_view text);
// A redirect's Location read against the address that sent it.
std::optional<TargetUrl> resolve_location(const TargetUrl& base, std::string_view location);
bool same_origin(const TargetUrl& a, const TargetUrl& b);

struct PublicTarget {
    std::optional<IpAddress> pinned;  // set when the host was a name: connect only there
};

// None when the target may not be relayed in public-address-only mode.
std::optional<PublicTarget> resolve_public_target(const TargetUrl& target, const Resolver& resolve,
                                                  const AddressPolicy& allowed);

// libcurl's CURLOPT_CONNECT_TO entry that sends every connection of a handle to `address`.
std::string connect_to_entry(const IpAddress& address, uint16_t port);

}  // namespace ulvo::forwarder
