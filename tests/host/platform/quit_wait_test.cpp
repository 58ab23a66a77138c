/*
 * Checks two quit-time rules. quit_may_end decides from a QuitProgress whether quitting can
 * finish: it must keep waiting while a page is unanswered, a page's save is running or a write is
 * under way, unless the pages' or the saves' limit has been reached. PageReloads limits how often
 * a page may be reloaded within a time window.
 */
#include "platform/linux/quit_wait.hpp"

#include <gtest/gtest.h>

#include "platform/linux/page_reloads.hpp"

namespace ulvo::platform::linux_gtk {
namespace {

// One row of the table: the text printed on failure, the progress handed to quit_may_end, and the
// expected answer.
struct QuitCase {
    const char* what;
    QuitProgress progress;
    bool may_end;
};

// The case texts read the fields in order as unanswered pages, writes under way, milliseconds
// since quitting began, and page saves under way. A stuck page alone stops blocking at
// kQuitPagesLimitMs, but a running write or save holds out until kQuitSavesLimitMs.
TEST(QuitWait, EndsOnceThePagesAnsweredAndNoWriteRunsOrAtTheLimits) {
    const QuitCase cases[] = {
        {"pages answered, nothing written", {0, 0, 50, 0}, true},
        {"a page still saving its changes", {1, 0, 50, 1}, false},
        {"pages answered, a write still under way", {0, 1, 50, 0}, false},
        {"a page that never answers and started no save, at the pages' limit", {1, 0, kQuitPagesLimitMs, 0}, true},
        {"past the pages' limit while a write runs", {1, 1, kQuitPagesLimitMs + 5000, 0}, false},
        // Its thread may be too busy with the save to say anything more: the save itself counts.
        {"past the pages' limit while a page's save is under way", {1, 0, kQuitPagesLimitMs + 30000, 1}, false},
        {"a save that never ends, at the last limit", {1, 0, kQuitSavesLimitMs, 1}, true},
        {"a write that never ends, at the last limit", {1, 1, kQuitSavesLimitMs, 0}, true},
    };
    // The cases do not depend on each other; the streamed text names the row that failed.
    for (const auto& c : cases) EXPECT_EQ(quit_may_end(c.progress), c.may_end) << c.what;
}

// Three reloads at 0, 1000 and 2000 ms pass and the fourth at 3000 is refused. Refusals last until
// kWindowMs − 1 and end at kWindowMs, which fits a window counted from the reload at 0.
TEST(PageReloads, ReloadsAFewTimesAMinuteThenGivesUpUntilTheMinutePassed) {
    PageReloads reloads;
    EXPECT_TRUE(reloads.allow(0));
    EXPECT_TRUE(reloads.allow(1000));
    EXPECT_TRUE(reloads.allow(2000));
    EXPECT_FALSE(reloads.allow(3000));
    EXPECT_FALSE(reloads.allow(PageReloads::kWindowMs - 1));
    EXPECT_TRUE(reloads.allow(PageReloads::kWindowMs));
}

}  // namespace
}  // namespace ulvo::platform::linux_gtk
