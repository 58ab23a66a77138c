#include "platform/linux/quit_wait.hpp"

namespace ulvo::platform::linux_gtk {

bool quit_may_end(const QuitProgress& progress) {
    if (progress.elapsed_ms >= kQuitSavesLimitMs) return true;
    if (progress.writes_under_way > 0) return false;
    if (progress.pages_pending == 0) return true;
    const bool page_saving = progress.since_page_saving_ms >= 0 && progress.since_page_saving_ms < kPageSavingFreshMs;
    return progress.elapsed_ms >= kQuitPagesLimitMs && !page_saving;
}

}  // namespace ulvo::platform::linux_gtk
