/*
 * Drives the main-window commands and window events against fake windows and checks the flags the
 * fakes record. Each command is sent by name through the command harness, together with the name
 * of the calling window, and the fakes' visible, minimized, maximized, skip_taskbar and
 * focus_count fields are then read back. Second launches and close requests skip the harness and
 * call on_second_launch and on_window_event directly. The close tests use the config fixture
 * instead, so the stored configuration file decides what a close request does.
 */
#include "commands/main_window/main_window.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "command_call.hpp"
#include "commands/main_window/window_events.hpp"
#include "config_test_support.hpp"

namespace ulvo {
namespace {

class WindowCommands : public ::testing::Test {
  protected:
    testing::CommandHarness harness;
    // These references are set after harness because members are initialized in declaration order,
    // so the shell they look into already exists.
    testing::FakeWindow& main = harness.shell.fake("main");
    testing::FakeWindow& lyric = harness.shell.fake("lyric");
};

TEST_F(WindowCommands, ToggleVisibleActsOnTheCallingWindowOnly) {
    lyric.visible = true;
    main.visible = true;
    ASSERT_TRUE(harness.call("toggle_visible", Json::object(), "lyric").ok);
    EXPECT_FALSE(lyric.visible);
    EXPECT_TRUE(main.visible);

    // A second toggle shows the window again, and only showing gives focus, so after a hide and a
    // show the count is one.
    ASSERT_TRUE(harness.call("toggle_visible", Json::object(), "lyric").ok);
    EXPECT_TRUE(lyric.visible);
    EXPECT_EQ(lyric.focus_count, 1);
    EXPECT_EQ(main.focus_count, 0);
}

TEST_F(WindowCommands, MinimizeIgnoresSkipTaskBar) {
    // An empty argument object and one that asks to skip the taskbar must both minimize the window
    // and leave its taskbar flag as it was.
    for (const Json& args : {Json::object(), Json{{"skipTaskBar", true}}}) {
        main.minimized = false;
        main.skip_taskbar = false;
        auto reply = harness.call("minimize_window", args, "main");
        ASSERT_TRUE(reply.ok);
        EXPECT_EQ(reply.value, nullptr);
        EXPECT_TRUE(main.minimized) << args;
        EXPECT_FALSE(main.skip_taskbar) << args;
    }
}

TEST_F(WindowCommands, ToggleMaximizeFlipsTheCaller) {
    ASSERT_TRUE(harness.call("toggle_maximize", Json::object(), "minimode").ok);
    EXPECT_TRUE(harness.shell.fake("minimode").maximized);
    EXPECT_FALSE(main.maximized);
}

TEST_F(WindowCommands, ShowMainWindowRestoresItFromAnyCaller) {
    main.visible = false;
    main.minimized = true;
    main.skip_taskbar = true;
    ASSERT_TRUE(harness.call("show_main_window", Json::object(), "minimode").ok);
    EXPECT_TRUE(main.visible);
    EXPECT_FALSE(main.minimized);
    EXPECT_FALSE(main.skip_taskbar);
    EXPECT_EQ(main.focus_count, 1);
}

TEST_F(WindowCommands, AGoneWindowStillAnswersNull) {
    // With the window removed from the shell, each command finds no window, yet it still answers
    // success with a null value rather than an error.
    harness.shell.windows.erase("main");
    for (const char* name : {"show_main_window", "toggle_visible", "toggle_maximize", "minimize_window"}) {
        auto reply = harness.call(name, Json::object(), "main");
        EXPECT_TRUE(reply.ok) << name;
        EXPECT_EQ(reply.value, nullptr) << name;
    }
}

TEST_F(WindowCommands, SecondLaunchRestoresTheHiddenMainWindow) {
    main.visible = false;
    main.minimized = true;
    on_second_launch(harness.host);
    EXPECT_TRUE(main.visible);
    EXPECT_FALSE(main.minimized);
    EXPECT_EQ(main.focus_count, 1);
}

TEST_F(WindowCommands, EveryWayBackPutsTheMainWindowInPlaceOfTheMiniModeCard) {
    auto& card = harness.shell.fake("minimode");
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"show_main_window", [&] { ASSERT_TRUE(harness.call("show_main_window", Json::object(), "minimode").ok); }},
        {"second launch", [&] { on_second_launch(harness.host); }},
    };
    for (const auto& [way, restore] : ways) {
        main.visible = false;
        card.visible = true;
        restore();
        EXPECT_TRUE(main.visible) << way;
        EXPECT_FALSE(card.visible) << way;
    }
}

struct CloseCase {
    const char* name;
    const char* stored;  // the configuration file's text; nullptr: no file
    bool quits;
};

class CloseBehavior : public testing::ConfigFixture, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseBehavior, OnlyExitAppQuits) {
    manage();
    // The file is written after manage(), so the setting must be read when the close arrives
    // rather than when the host starts.
    if (GetParam().stored) store_text(GetParam().stored);
    auto decision = on_window_event(*host, {"main", platform::WindowEventKind::CloseRequested});
    // The close is prevented in every case: quitting goes through the shell's exit code 0, and
    // every other outcome minimizes the main window instead.
    EXPECT_EQ(decision, platform::CloseDecision::Prevent);
    if (GetParam().quits) {
        EXPECT_EQ(shell.exit_code, 0);
        EXPECT_FALSE(shell.fake("main").minimized);
    } else {
        EXPECT_FALSE(shell.exit_code.has_value());
        EXPECT_TRUE(shell.fake("main").minimized);
    }
}

// The generator uses each case's name as the test name, so names must stay letters, digits and
// underscores. Only the exact lowercase "exit_app" quits; a different case, empty text, a number,
// a missing key, a missing file or an unreadable file all minimize.
INSTANTIATE_TEST_SUITE_P(Cases, CloseBehavior,
                         ::testing::Values(CloseCase{"exit_app", R"({"normal.closeBehavior":"exit_app"})", true},
                                           CloseCase{"upper_case", R"({"normal.closeBehavior":"EXIT_APP"})", false},
                                           CloseCase{"empty_text", R"({"normal.closeBehavior":""})", false},
                                           CloseCase{"number", R"({"normal.closeBehavior":1})", false},
                                           CloseCase{"minimize", R"({"normal.closeBehavior":"minimize"})", false},
                                           CloseCase{"absent", R"({})", false}, CloseCase{"no_file", nullptr, false},
                                           CloseCase{"unreadable_file", "{not json", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ulvo
