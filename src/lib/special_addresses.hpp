// Whether an IP address is a public unicast address, by the IANA special-purpose address
// registries; used by the relay's public-address-only mode.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ulvo::forwarder {

bool ipv4_is_public(const uint8_t* bytes);
bool ipv6_is_public(const std::array<uint8_t, 16>& bytes);

// The IPv4 blocks that are not globally reachable, as the table above lists them, for rules that
// must refuse at least what the relay refuses. A public exception inside one (192.0.0.9/32) is not
// taken out of it.
struct Ipv4Block {
    std::array<uint8_t, 4> start;
    unsigned length;
};
std::vector<Ipv4Block> ipv4_local_blocks();

}  // namespace ulvo::forwarder
