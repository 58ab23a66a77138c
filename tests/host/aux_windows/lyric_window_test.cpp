/*
 * Drives the desktop lyric window against a fake shell. It syncs the window with the enabled,
 * on-top and locked switches, restores or defaults its placement, and saves it when it is switched
 * off or closed. User drags are saved from a placement thread once moves stop for a quiet spell.
 * Each test starts with one 1600×1000 scale-1 primary screen unless it replaces it. After the host
 * places the window it ignores move events for a while, so tests that need a drag to count call
 * end_suppression first. Tests that inspect the placement thread's work destroy the host first so
 * that thread has ended.
 */
#include "commands/aux_windows/lyric_window.hpp"

#include <chrono>
#include <future>
#include <thread>

#include "config_test_support.hpp"
#include "row_call.hpp"

namespace ulvo {
namespace {

using namespace std::chrono_literals;
using platform::Monitor;
using platform::WindowEvent;
using platform::WindowEventKind;

// Quiet spell given to init_lyric_window; a drag is saved only after moves stop for this long.
constexpr auto kQuiet = 200ms;

const char* kSavedPlacement =
    R"({"private.lyricWindowSize":{"width":900,"height":200},"private.lyricWindowPosition":{"x":100,"y":50}})";

class LyricWindow : public testing::ConfigFixture {
  protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        manage();
        host->manage<LyricWindowState>();
        const Monitor screen{{0, 0}, {1600, 1000}, {0, 0}, {1600, 1000}, 1};
        shell.screens = {screen};
        shell.primary = screen;
    }

    testing::FakeWindow& window() { return shell.fake("lyric"); }
    // Calls sync_lyric_window as the command would, with the window on top and unlocked unless
    // told otherwise.
    void sync(bool enabled, bool on_top = true, bool locked = false) {
        sync_lyric_window(*host, LyricSwitches{enabled, on_top, locked});
    }
    // The window as the user left it, after the host's own placing has settled.
    void end_suppression() {
        // Clears the suppression deadline under its lock, so the next Moved event counts as the
        // user's own.
        auto& state = host->get<LyricWindowState>();
        std::lock_guard lock(state.suppress_lock);
        state.suppress_until.reset();
    }
    // The config file as JSON, or an empty object while nothing has been written.
    Json stored() const { return std::filesystem::exists(config_file()) ? file_json() : Json::object(); }
    // Polls up to 100 × 20 ms, about two seconds, because the placement thread writes
    // asynchronously.
    bool wait_for_stored(const std::function<bool(const Json&)>& accept) {
        for (int i = 0; i < 100; ++i) {
            if (accept(stored())) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    void user_moves_to(platform::Position to) {
        // WindowEvent carries only a name and a kind, so the fake's position is set before the
        // handler reads it.
        window().at = to;
        handle_lyric_window_event(*host, WindowEvent{"lyric", WindowEventKind::Moved});
    }
    // Ends the placement thread so that what it did can be read without racing it.
    size_t placement_writes() {
        // Destroying the host stops the placement thread; each emitted patch holding the position
        // key counts as one saved placement.
        host.reset();
        size_t writes = 0;
        for (const auto& [event, payload] : shell.emitted)
            if (payload["patch"].contains(kLyricPositionKey)) ++writes;
        return writes;
    }
};

TEST_F(LyricWindow, FirstShowUsesTheDefaultPlacementInPhysicalPixels) {
    // At scale 2 the 800×160 default becomes 1600×320 physical, centred at (2560−1600)/2 = 480 and
    // placed 144 = 72 × 2 pixels above the 1440 bottom: 1440−320−144 = 976.
    const Monitor hidpi{{0, 0}, {2560, 1440}, {0, 0}, {2560, 1400}, 2};
    shell.screens = {hidpi};
    shell.primary = hidpi;
    sync(true, false, true);
    EXPECT_EQ(window().extent, (platform::Size{1600, 320}));
    EXPECT_EQ(window().at, (platform::Position{480, 976}));
    // The fake records its calls in order; the size must be set before the position.
    EXPECT_EQ(window().calls, (std::vector<std::string>{"size", "position"}));
    EXPECT_TRUE(window().visible);
    EXPECT_FALSE(window().always_on_top);
    EXPECT_TRUE(window().ignore_cursor);
    // The host's own placing starts a suppression period and is not written to the configuration.
    EXPECT_TRUE(is_suppressed(*host));
    EXPECT_FALSE(stored().contains(kLyricSizeKey));
}

TEST_F(LyricWindow, HiddenWindowShowsAtTheSavedPlacementUnlessAnyPartIsInvalid) {
    store_text(kSavedPlacement);
    sync(true);
    EXPECT_EQ(window().at, (platform::Position{100, 50}));
    EXPECT_EQ(window().extent, (platform::Size{900, 200}));

    sync(false);
    store_text(
        R"({"private.lyricWindowSize":{"width":900,"height":200},"private.lyricWindowPosition":{"x":10.5,"y":50}})");
    sync(true);
    // x = 10.5 makes the whole saved placement invalid, so the default size and spot are used, not
    // just a default x.
    EXPECT_EQ(window().at, (platform::Position{400, 768}));
    EXPECT_EQ(window().extent, (platform::Size{800, 160}));
}

TEST_F(LyricWindow, VisibleWindowKeepsItsOwnPlacementReclampedAndUnsaved) {
    store_text(kSavedPlacement);
    window().visible = true;
    window().at = platform::Position{1500, 20};
    window().extent = platform::Size{700, 100};
    sync(true);
    // A shown window is not moved to the saved spot, only clamped: 1600 − 700 = 900 brings its
    // right edge onto the screen, while y = 20 already fits.
    EXPECT_EQ(window().at, (platform::Position{900, 20}));
    EXPECT_EQ(window().extent, (platform::Size{700, 100}));
    EXPECT_EQ(stored(), Json::parse(kSavedPlacement));
}

TEST_F(LyricWindow, SwitchingOffSavesOnlyAShownWindow) {
    store_text(kSavedPlacement);
    window().ignore_cursor = true;
    sync(false);  // hidden, as at every start with the desktop lyric off
    // A hidden window still loses click-through, but nothing is written.
    EXPECT_FALSE(window().ignore_cursor);
    EXPECT_EQ(stored(), Json::parse(kSavedPlacement));

    window().visible = true;
    window().scale = 2;
    window().at = platform::Position{-40, 300};
    window().extent = platform::Size{1601, 320};
    sync(false);
    EXPECT_FALSE(window().visible);
    // The saved size is logical: 1601/2 = 800.5 rounds to 801 and 320/2 = 160. The position −40,
    // 300 is stored as the window had it, unclamped.
    EXPECT_EQ(stored()[kLyricSizeKey], Json::parse(R"({"width":801,"height":160})"));
    EXPECT_EQ(stored()[kLyricPositionKey], Json::parse(R"({"x":-40,"y":300})"));
}

TEST_F(LyricWindow, WaylandNeverLocksTheWindow) {
    shell.wayland = true;
    // On Wayland locking is applied neither by sync nor by the ignore_mouse_event command, and the
    // command still reports success.
    sync(true, true, true);
    EXPECT_FALSE(window().ignore_cursor);
    const CommandContext ctx{"lyric", *host};
    EXPECT_TRUE(testing::call_row(lyric_window_commands(), "ignore_mouse_event", {{"ignore", true}}, ctx).ok());
    EXPECT_FALSE(window().ignore_cursor);
}

TEST_F(LyricWindow, IgnoreMouseEventActsOnTheCallingWindowAndReportsItsFailure) {
    const CommandContext ctx{"minimode", *host};
    auto run = [&](bool ignore) {
        return testing::call_row(lyric_window_commands(), "ignore_mouse_event", {{"ignore", ignore}}, ctx);
    };
    EXPECT_TRUE(run(true).ok());
    EXPECT_TRUE(shell.fake("minimode").ignore_cursor);
    EXPECT_FALSE(window().ignore_cursor);
    // window_error makes the fake's operations fail with this text, which the command returns as
    // its error.
    shell.fake("minimode").window_error = "no input shape";
    const auto failed = run(false);
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "no input shape");
}

// Window operation failures do not reach the sync command's answer, and the window still ends up
// marked visible.
TEST_F(LyricWindow, SyncAnswersNullEvenWhenEveryWindowOperationFails) {
    window().window_error = "gone";
    const CommandContext ctx{"main", *host};
    const auto result = testing::call_row(lyric_window_commands(), "sync_lyric_window",
                                          {{"enabled", true}, {"alwaysOnTop", true}, {"locked", true}}, ctx);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.value(), nullptr);
    EXPECT_TRUE(window().visible);
}

TEST_F(LyricWindow, ADragIsSavedOnceAfterTheQuietSpell) {
    init_lyric_window(*host, kQuiet);
    sync(true);
    user_moves_to({10, 10});  // the host's own placing: ignored
    end_suppression();
    // Ten moves, each a tenth of the quiet spell apart, keep restarting the wait. Only the last
    // spot, x = 209, is saved, together with the 800×160 default size.
    for (int x = 0; x < 10; ++x) {
        user_moves_to({200 + x, 300});
        std::this_thread::sleep_for(kQuiet / 10);
    }
    ASSERT_TRUE(wait_for_stored([](const Json& config) { return config.contains(kLyricPositionKey); }));
    EXPECT_EQ(stored()[kLyricPositionKey], Json::parse(R"({"x":209,"y":300})"));
    EXPECT_EQ(stored()[kLyricSizeKey], Json::parse(R"({"width":800,"height":160})"));

    // Moving away and back to the saved spot before the quiet spell ends writes nothing more.
    user_moves_to({5, 5});
    // The moves end on the spot already saved, so no second write follows.
    user_moves_to({209, 300});
    std::this_thread::sleep_for(kQuiet * 4);
    EXPECT_EQ(placement_writes(), 1u);
}

TEST_F(LyricWindow, TheMainThreadReadsTheConfigurationWhileThePlacementThreadWaitsForIt) {
    // Marks the test thread as the main thread, so work posted to it waits until run_posted runs
    // it.
    shell.main_thread = std::this_thread::get_id();
    init_lyric_window(*host, kQuiet);
    sync(true);
    end_suppression();
    user_moves_to({250, 260});
    // The placement thread has asked the main thread whether the window is still shown.
    for (int i = 0; i < 100 && shell.waiting_posts() == 0; ++i) std::this_thread::sleep_for(20ms);
    // A read of a setting on another thread must finish while the placement thread waits for the
    // main thread.
    auto read = std::async(std::launch::async, [this] { return config_bool(*host, "lyric.lockLyric", true); });
    ASSERT_EQ(read.wait_for(2s), std::future_status::ready) << "the configuration lock is held while waiting";
    // Running the one posted task answers the placement thread, which then saves 250, 260.
    EXPECT_EQ(shell.run_posted(), 1u);
    EXPECT_TRUE(wait_for_stored([](const Json& config) { return config.contains(kLyricPositionKey); }));
    EXPECT_EQ(stored()[kLyricPositionKey], Json::parse(R"({"x":250,"y":260})"));
}

TEST_F(LyricWindow, MovesOfAHiddenWindowAreNotSaved) {
    init_lyric_window(*host, kQuiet);
    end_suppression();
    user_moves_to({300, 300});
    // Showing the window after the move does not make that move count, so nothing is saved even
    // after four quiet spells.
    window().visible = true;  // shown only after the move
    std::this_thread::sleep_for(kQuiet * 4);
    EXPECT_EQ(placement_writes(), 0u);
}

TEST_F(LyricWindow, ACloseRequestHidesSavesAndSwitchesTheDesktopLyricOff) {
    store_text(R"({"lyric.enableDesktopLyric":true})");
    sync(true);
    window().at = platform::Position{30, 40};
    // The close is prevented; instead the window is hidden, its position saved and
    // enableDesktopLyric set to false.
    EXPECT_EQ(handle_lyric_window_event(*host, WindowEvent{"lyric", WindowEventKind::CloseRequested}),
              platform::CloseDecision::Prevent);
    EXPECT_FALSE(window().visible);
    EXPECT_EQ(stored()["lyric.enableDesktopLyric"], false);
    EXPECT_EQ(stored()[kLyricPositionKey], Json::parse(R"({"x":30,"y":40})"));
    ASSERT_FALSE(shell.emitted.empty());
    // The last patch sent carries only the switch, so any placement patch was sent before it.
    EXPECT_EQ(shell.emitted.back().second["patch"], Json({{"lyric.enableDesktopLyric", false}}));
}

}  // namespace
}  // namespace ulvo
