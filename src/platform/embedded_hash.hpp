// The seeded FNV-1a hash shared by the table generator and the table lookup.
#pragma once

#include <cstdint>
#include <string_view>

namespace ulvo::platform {

constexpr uint64_t embedded_hash(std::string_view key, uint32_t seed) {
    uint64_t h = 1469598103934665603ull ^ seed;
    for (unsigned char c : key) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h ^ (h >> 29);
}

}  // namespace ulvo::platform
