#include "lib/special_addresses.hpp"

#include <arpa/inet.h>

#include <string>
#include <string_view>
#include <vector>

namespace ulvo::forwarder {

namespace {

enum class Reach {
    Local,     // not globally reachable: never relayed in public-only mode
    Global,    // globally reachable
    Embedded,  // carries an IPv4 address and reaches it: that address decides
};

struct SpecialRange {
    std::string_view prefix;
    unsigned length;
    Reach reach;
    unsigned ipv4_at = 0;  // Embedded: where the IPv4 address starts
};

// Source: IANA IPv4 Special-Purpose Address Registry
// (https://www.iana.org/assignments/iana-ipv4-special-registry/), with the "Globally Reachable"
// column as "reach"; plus 224.0.0.0/4 from the IANA IPv4 Multicast Address Space Registry.
// The most specific matching entry decides, so 192.0.0.9/32 inside 192.0.0.0/24 is global.
constexpr SpecialRange kIpv4Ranges[] = {
    {"0.0.0.0", 8, Reach::Local},           // "This network"
    {"10.0.0.0", 8, Reach::Local},          // Private-Use
    {"100.64.0.0", 10, Reach::Local},       // Shared Address Space
    {"127.0.0.0", 8, Reach::Local},         // Loopback
    {"169.254.0.0", 16, Reach::Local},      // Link Local
    {"172.16.0.0", 12, Reach::Local},       // Private-Use
    {"192.0.0.0", 24, Reach::Local},        // IETF Protocol Assignments
    {"192.0.0.0", 29, Reach::Local},        // IPv4 Service Continuity Prefix
    {"192.0.0.8", 32, Reach::Local},        // IPv4 dummy address
    {"192.0.0.9", 32, Reach::Global},       // Port Control Protocol Anycast
    {"192.0.0.10", 32, Reach::Global},      // Traversal Using Relays around NAT Anycast
    {"192.0.0.170", 32, Reach::Local},      // NAT64/DNS64 Discovery
    {"192.0.0.171", 32, Reach::Local},      // NAT64/DNS64 Discovery
    {"192.0.2.0", 24, Reach::Local},        // Documentation (TEST-NET-1)
    {"192.31.196.0", 24, Reach::Global},    // AS112-v4
    {"192.52.193.0", 24, Reach::Global},    // AMT
    {"192.88.99.0", 24, Reach::Local},      // Deprecated (6to4 Relay Anycast)
    {"192.168.0.0", 16, Reach::Local},      // Private-Use
    {"192.175.48.0", 24, Reach::Global},    // Direct Delegation AS112 Service
    {"198.18.0.0", 15, Reach::Local},       // Benchmarking
    {"198.51.100.0", 24, Reach::Local},     // Documentation (TEST-NET-2)
    {"203.0.113.0", 24, Reach::Local},      // Documentation (TEST-NET-3)
    {"224.0.0.0", 4, Reach::Local},         // Multicast
    {"240.0.0.0", 4, Reach::Local},         // Reserved
    {"255.255.255.255", 32, Reach::Local},  // Limited Broadcast
};

// Source: IANA IPv6 Special-Purpose Address Registry
// (https://www.iana.org/assignments/iana-ipv6-special-registry/), "Globally Reachable" as "reach"
// (Teredo's "N/A" counts as local: it hides the IPv4 address it reaches). Forms that carry an
// IPv4 address are judged by that address. Outside these, only the Global Unicast space
// 2000::/3 of the IANA IPv6 Address Space Registry is public: the rest is reserved, multicast
// (ff00::/8), link-local (fe80::/10) or the deprecated site-local space (fec0::/10).
constexpr SpecialRange kIpv6Ranges[] = {
    {"::", 128, Reach::Local},                // Unspecified Address
    {"::1", 128, Reach::Local},               // Loopback Address
    {"::", 96, Reach::Embedded, 12},          // IPv4-compatible (deprecated, RFC 4291)
    {"::ffff:0:0", 96, Reach::Embedded, 12},  // IPv4-mapped Address
    {"64:ff9b::", 96, Reach::Embedded, 12},   // IPv4-IPv6 Translation
    {"64:ff9b:1::", 48, Reach::Local},        // IPv4-IPv6 Translation (local use)
    {"100::", 64, Reach::Local},              // Discard-Only Address Block
    {"100:0:0:1::", 64, Reach::Local},        // Dummy IPv6 Prefix
    {"2001::", 23, Reach::Local},             // IETF Protocol Assignments
    {"2001::", 32, Reach::Local},             // TEREDO
    {"2001:1::1", 128, Reach::Global},        // Port Control Protocol Anycast
    {"2001:1::2", 128, Reach::Global},        // Traversal Using Relays around NAT Anycast
    {"2001:1::3", 128, Reach::Global},        // DNS-SD Service Registration Protocol Anycast
    {"2001:2::", 48, Reach::Local},           // Benchmarking
    {"2001:3::", 32, Reach::Global},          // AMT
    {"2001:4:112::", 48, Reach::Global},      // AS112-v6
    {"2001:10::", 28, Reach::Local},          // Deprecated (previously ORCHID)
    {"2001:20::", 28, Reach::Global},         // ORCHIDv2
    {"2001:30::", 28, Reach::Global},         // Drone Remote ID Protocol Entity Tags
    {"2001:db8::", 32, Reach::Local},         // Documentation
    {"2002::", 16, Reach::Embedded, 2},       // 6to4
    {"2620:4f:8000::", 48, Reach::Global},    // Direct Delegation AS112 Service
    {"3fff::", 20, Reach::Local},             // Documentation
    {"5f00::", 16, Reach::Local},             // Segment Routing (SRv6) SIDs
    {"fc00::", 7, Reach::Local},              // Unique-Local
    {"fe80::", 10, Reach::Local},             // Link-Local Unicast
};

struct Parsed {
    std::array<uint8_t, 16> bytes{};
    unsigned length;
    Reach reach;
    unsigned ipv4_at;
};

std::vector<Parsed> parse_table(const SpecialRange* ranges, size_t count, int family) {
    std::vector<Parsed> parsed;
    for (size_t i = 0; i < count; ++i) {
        Parsed entry{{}, ranges[i].length, ranges[i].reach, ranges[i].ipv4_at};
        const std::string text(ranges[i].prefix);
        inet_pton(family, text.c_str(), entry.bytes.data());
        parsed.push_back(entry);
    }
    return parsed;
}

bool matches(const uint8_t* address, const Parsed& range) {
    const unsigned whole = range.length / 8, rest = range.length % 8;
    for (unsigned i = 0; i < whole; ++i)
        if (address[i] != range.bytes[i]) return false;
    if (rest == 0) return true;
    const uint8_t mask = uint8_t(0xFF << (8 - rest));
    return (address[whole] & mask) == (range.bytes[whole] & mask);
}

const Parsed* most_specific(const uint8_t* address, const std::vector<Parsed>& table) {
    const Parsed* found = nullptr;
    for (const auto& range : table)
        if (matches(address, range) && (!found || range.length > found->length)) found = &range;
    return found;
}

}  // namespace

bool ipv4_is_public(const uint8_t* bytes) {
    static const auto table = parse_table(kIpv4Ranges, std::size(kIpv4Ranges), AF_INET);
    const Parsed* range = most_specific(bytes, table);
    return !range || range->reach == Reach::Global;
}

std::vector<Ipv4Block> ipv4_local_blocks() {
    std::vector<Ipv4Block> blocks;
    for (const auto& range : parse_table(kIpv4Ranges, std::size(kIpv4Ranges), AF_INET))
        if (range.reach == Reach::Local)
            blocks.push_back({{range.bytes[0], range.bytes[1], range.bytes[2], range.bytes[3]}, range.length});
    return blocks;
}

bool ipv6_is_public(const std::array<uint8_t, 16>& bytes) {
    static const auto table = parse_table(kIpv6Ranges, std::size(kIpv6Ranges), AF_INET6);
    if (const Parsed* range = most_specific(bytes.data(), table)) {
        if (range->reach == Reach::Embedded) return ipv4_is_public(bytes.data() + range->ipv4_at);
        return range->reach == Reach::Global;
    }
    return (bytes[0] & 0xE0) == 0x20;  // 2000::/3
}

}  // namespace ulvo::forwarder
