/*
 * Tests how ActiveHttpRegistry pairs cancels with requests by window and id, with time taken from
 * a fake clock. A cancel for an id that is not registered yet is kept as an early cancel until
 * kEarlyCancelLife passes. It fires the signal of the first matching request and is then used up.
 * A cancel for a request that has already ended is dropped. Kept cancels are capped per window at
 * kEarlyCancelLimit, and the newest are the ones kept.
 */
#include "commands/network/active_http.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ulvo {
namespace {

using Clock = ActiveHttpRegistry::Clock;

struct FakeClock {
    Clock::time_point at{};
    std::function<Clock::time_point()> reader() {
        // The lambda captures this, so the clock must outlive the registry; each test declares the
        // clock first, so it is destroyed last.
        return [this] { return at; };
    }
};

std::unique_ptr<ActiveHttpRequest> registered(ActiveHttpRegistry& registry, const std::string& window,
                                              const std::string& id) {
    auto result = registry.register_request(window, id);
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<ActiveHttpRequest>>(result));
    return std::move(std::get<std::unique_ptr<ActiveHttpRequest>>(result));
}

TEST(ActiveHttpRegistry, ACancelBeforeTheRequestEndsItOnceRegistered) {
    FakeClock clock;
    ActiveHttpRegistry registry(clock.reader());
    registry.cancel("main", "webdav-1");
    // One second short of the life, the cancel still applies.
    clock.at += ActiveHttpRegistry::kEarlyCancelLife - std::chrono::seconds(1);
    auto early = registered(registry, "main", "webdav-1");
    EXPECT_TRUE(early->signal().fired());
    bool ended = false;
    // Attaching to a signal that has already fired runs the callback at once.
    early->signal().attach([&] { ended = true; });
    EXPECT_TRUE(ended);
    // The cancel was used up: the id's next request runs.
    early.reset();
    EXPECT_FALSE(registered(registry, "main", "webdav-1")->signal().fired());
    EXPECT_EQ(registry.early_cancels(), 0u);
}

TEST(ActiveHttpRegistry, ACancelThatMissedAnEndedRequestIsNotKept) {
    FakeClock clock;
    ActiveHttpRegistry registry(clock.reader());
    registered(registry, "main", "webdav-1").reset();
    registry.cancel("main", "webdav-1");
    EXPECT_EQ(registry.early_cancels(), 0u);
    // The page, reloaded, counts its ids from the start again.
    EXPECT_FALSE(registered(registry, "main", "webdav-1")->signal().fired());
}

TEST(ActiveHttpRegistry, AnEarlyCancelOnlyEndsItsOwnWindowsRequestAndOnlyForAWhile) {
    FakeClock clock;
    ActiveHttpRegistry registry(clock.reader());
    registry.cancel("main", "a");
    registry.cancel("main", "b");
    EXPECT_FALSE(registered(registry, "lyric", "a")->signal().fired());
    EXPECT_FALSE(registered(registry, "main", "c")->signal().fired());
    // At exactly the life the cancel has expired, so it no longer applies, and expired cancels,
    // "b" included, are no longer counted.
    clock.at += ActiveHttpRegistry::kEarlyCancelLife;
    EXPECT_FALSE(registered(registry, "main", "a")->signal().fired());
    EXPECT_EQ(registry.early_cancels(), 0u);
}

TEST(ActiveHttpRegistry, AFloodOfCancelsKeepsOnlyTheNewestPerWindow) {
    FakeClock clock;
    ActiveHttpRegistry registry(clock.reader());
    registry.cancel("lyric", "kept");
    const size_t flood = 10'000;
    for (size_t i = 0; i < flood; ++i) registry.cancel("main", "x" + std::to_string(i));
    // The main window keeps only kEarlyCancelLimit of its 10,000 cancels, and lyric's single
    // cancel makes the extra one.
    EXPECT_EQ(registry.early_cancels(), ActiveHttpRegistry::kEarlyCancelLimit + 1);
    EXPECT_FALSE(registered(registry, "main", "x0")->signal().fired());
    // The newest cancels survive, while the oldest, x0, was dropped.
    EXPECT_TRUE(registered(registry, "main", "x" + std::to_string(flood - 1))->signal().fired());
    // One window's flood does not push out another's cancel.
    EXPECT_TRUE(registered(registry, "lyric", "kept")->signal().fired());
    // An id no request could take is not kept.
    registry.cancel("main", "bad id");
    // The count works out as limit + 1, less the newest main cancel and lyric's cancel (each used
    // up by a request), which gives limit - 1; the bad id adds nothing.
    EXPECT_EQ(registry.early_cancels(), ActiveHttpRegistry::kEarlyCancelLimit - 1);
}

}  // namespace
}  // namespace ulvo
