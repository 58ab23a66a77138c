/*
 * Checks or repairs UTF-8 by asking, at each position, how long the well-formed sequence starting
 * there is. Validation fails at the first position where that length is 0. Repair replaces one
 * byte with U+FFFD and moves on.
 */
#include "lib/utf8_repair.hpp"

#include <cstddef>
#include <cstdint>

namespace ulvo {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed sequence starting at `at`, or 0 when there is none.
size_t sequence_length(std::string_view bytes, size_t at) {
    const auto lead = static_cast<uint8_t>(bytes[at]);
    if (lead < 0x80) return 1;
    size_t length = 0;
    // The second byte's range shuts out overlong forms, surrogates and code points past U+10FFFF:
    // E0 80 80 is refused because after E0 the second byte must be at least A0.
    uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        // Stray continuation bytes, C0, C1 and F5–FF never start a sequence.
        return 0;
    }
    // A sequence cut off by the end of the input counts as malformed.
    if (at + length > bytes.size()) return 0;
    const auto second = static_cast<uint8_t>(bytes[at + 1]);
    if (second < low || second > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (!is_continuation(static_cast<uint8_t>(bytes[at + i]))) return 0;
    return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = sequence_length(bytes, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string repair_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t length = sequence_length(bytes, at);
        // Only one byte is replaced before scanning resumes. "\xE2\x82A" gives two U+FFFD and then
        // "A", because the 82 is checked again as a lead byte and fails.
        if (length == 0) {
            text += kReplacement;
            ++at;
        } else {
            text.append(bytes.substr(at, length));
            at += length;
        }
    }
    return text;
}

}  // namespace ulvo
