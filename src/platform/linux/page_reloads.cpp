/*
 * Limits page reloads with a sliding sixty-second window of past reload times, at most three at
 * once.
 */
#include "platform/linux/page_reloads.hpp"

namespace ulvo::platform::linux_gtk {

bool PageReloads::allow(int64_t now_ms) {
    while (!recent_.empty() && now_ms - recent_.front() >= kWindowMs) recent_.pop_front();
    // A refused attempt is not recorded, so reloads resume once the oldest is 60000 ms old.
    if (recent_.size() >= kMaxReloads) return false;
    recent_.push_back(now_ms);
    return true;
}

}  // namespace ulvo::platform::linux_gtk
