// Whether an IP address is a public unicast address, by the IANA special-purpose address
// registries; used by the relay's public-address-only mode.
#pragma once

#include <array>
#include <cstdint>

namespace ulvo::forwarder {

bool ipv4_is_public(const uint8_t* bytes);
bool ipv6_is_public(const std::array<uint8_t, 16>& bytes);

}  // namespace ulvo::forwarder
