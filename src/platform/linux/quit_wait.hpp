// When a quit may end the event loop: the pages have had their chance to write what they hold,
// and no file the app is writing would be cut short.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ulvo::platform::linux_gtk {

// Pages keep recent changes in memory for a moment (stores save 400 ms after the last one); each
// gets this long to write them before the windows close. Only a page that hangs without having
// started a save makes quitting wait the whole time.
inline constexpr int64_t kQuitPagesLimitMs = 10000;
// A save under way (a very large sheet, a busy page, a slow disk) keeps the quit waiting past
// that, for it is either on disk whole or not at all; this long at most, well inside the time a
// session's end gives a program before it is killed.
inline constexpr int64_t kQuitSavesLimitMs = 60000;

struct QuitProgress {
    size_t pages_pending = 0;
    size_t writes_under_way = 0;
    int64_t elapsed_ms = 0;
    // Pages still pending that said, as the quit began, that they write changes they hold: until
    // they answer, that save is under way, however long their thread stays busy with it.
    size_t pages_saving = 0;
};

bool quit_may_end(const QuitProgress& progress, int64_t saves_limit_ms = kQuitSavesLimitMs);

}  // namespace ulvo::platform::linux_gtk
