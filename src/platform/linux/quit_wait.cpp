/*
 * Decides, from a quit's progress, whether the event loop may end now.
 */
#include "platform/linux/quit_wait.hpp"

namespace ulvo::platform::linux_gtk {

bool quit_may_end(const QuitProgress& progress, int64_t saves_limit_ms) {
    if (progress.elapsed_ms >= saves_limit_ms) return true;
    if (progress.writes_under_way > 0) return false;
    if (progress.pages_pending == 0) return true;
    // Pending pages that have started no save hold the quit only until kQuitPagesLimitMs.
    if (progress.pages_saving > 0) return false;
    return progress.elapsed_ms >= kQuitPagesLimitMs;
}

}  // namespace ulvo::platform::linux_gtk
