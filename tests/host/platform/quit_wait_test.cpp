#include "platform/linux/quit_wait.hpp"

#include <gtest/gtest.h>

#include "platform/linux/page_reloads.hpp"

namespace ulvo::platform::linux_gtk {
namespace {

struct QuitCase {
    const char* what;
    QuitProgress progress;
    bool may_end;
};

TEST(QuitWait, EndsOnceThePagesAnsweredAndNoWriteRunsOrAtTheLimits) {
    const QuitCase cases[] = {
        {"pages answered, nothing written", {0, 0, 50, -1}, true},
        {"a page still saving its changes", {1, 0, 50, -1}, false},
        {"pages answered, a write still under way", {0, 1, 50, -1}, false},
        {"a page that never answers, at the pages' limit", {1, 0, kQuitPagesLimitMs, -1}, true},
        {"past the pages' limit while a write runs", {1, 1, kQuitPagesLimitMs + 5000, -1}, false},
        {"past the pages' limit while a page says it still saves", {1, 0, kQuitPagesLimitMs + 5000, 500}, false},
        {"a page that said so long ago", {1, 0, kQuitPagesLimitMs + 5000, kPageSavingFreshMs}, true},
        {"a write that never ends, at the last limit", {1, 1, kQuitSavesLimitMs, 10}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(quit_may_end(c.progress), c.may_end) << c.what;
}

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
