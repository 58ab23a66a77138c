/*
 * Draws 16 bytes from the kernel's random source and spells them as 32 lowercase hex digits.
 */
#include "platform/random_ticket.hpp"

#include <sys/random.h>

#include <cerrno>

namespace ulvo::platform {

std::optional<std::string> random_ticket() {
    unsigned char bytes[16];
    // getrandom may fill fewer bytes than asked, so the loop asks again for the rest until all 16
    // are filled.
    for (size_t done = 0; done < sizeof bytes;) {
        const ssize_t n = ::getrandom(bytes + done, sizeof bytes - done, 0);
        // An interrupted call is retried, and any other error gives none instead of a partial
        // ticket.
        if (n < 0 && errno != EINTR) return std::nullopt;
        if (n > 0) done += size_t(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string ticket;
    for (unsigned char byte : bytes) {
        // The high nibble comes first, so the byte 0x3f becomes "3f".
        ticket += kHex[byte >> 4];
        ticket += kHex[byte & 15];
    }
    return ticket;
}

}  // namespace ulvo::platform
