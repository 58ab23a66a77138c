// When a quit may end the event loop: the pages have had their chance to write what they hold,
// and no file the app is writing would be cut short.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ulvo::platform::linux_gtk {

// Pages keep recent changes in memory for a moment (stores save 400 ms after the last one); each
// gets this long to write them before the windows close. Saving a sheet of 100,000 songs takes a
// few seconds on a busy machine; only a page that hangs makes quitting wait the whole time.
inline constexpr int64_t kQuitPagesLimitMs = 10000;
// A save under way (a very large sheet on a slow disk) keeps the quit waiting past that, for it is
// either on disk whole or not at all; this long at most, well inside the time a session's end
// gives a program before it is killed.
inline constexpr int64_t kQuitSavesLimitMs = 60000;
// A page that is still saving says so at least this often while the quit waits for it.
inline constexpr int64_t kPageSavingFreshMs = 3000;

struct QuitProgress {
    size_t pages_pending = 0;
    size_t writes_under_way = 0;
    int64_t elapsed_ms = 0;
    // Since a page last said it was still saving; negative when none did.
    int64_t since_page_saving_ms = -1;
};

bool quit_may_end(const QuitProgress& progress);

}  // namespace ulvo::platform::linux_gtk
