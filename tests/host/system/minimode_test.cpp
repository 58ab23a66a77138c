/*
 * Tests the mini-mode commands against a fake shell that holds a "main" window and a "minimode"
 * card window. Each command is sent from the main window with an empty argument object and must
 * answer ok with a null value. Each test then checks which window is visible and how often it was
 * focused. The last test sends a close request for the card and expects it to be turned aside.
 */
#include "commands/system/minimode.hpp"

#include <gtest/gtest.h>

#include "command_call.hpp"
#include "commands/main_window/window_events.hpp"

namespace ulvo {
namespace {

class Minimode : public ::testing::Test {
  protected:
    // Declared before the two window references, so it is built first and fake() can hand out
    // references into its shell.
    testing::CommandHarness harness;
    testing::FakeWindow& main = harness.shell.fake("main");
    testing::FakeWindow& card = harness.shell.fake("minimode");

    // Checks the reply only; each test reads the window effects itself.
    void call(const char* name) {
        auto reply = harness.call(name, Json::object(), "main");
        ASSERT_TRUE(reply.ok) << name;
        EXPECT_EQ(reply.value, nullptr) << name;
    }
};

TEST_F(Minimode, EnterSwapsTheMainWindowForTheFocusedCard) {
    main.visible = true;
    call("enter_minimode");
    EXPECT_FALSE(main.visible);
    EXPECT_TRUE(card.visible);
    // Entering focuses the card exactly once.
    EXPECT_EQ(card.focus_count, 1);
}

TEST_F(Minimode, ToggleTwiceComesBackToTheFocusedMainWindow) {
    main.visible = true;
    call("toggle_minimode");
    EXPECT_TRUE(card.visible);
    EXPECT_FALSE(main.visible);
    call("toggle_minimode");
    EXPECT_FALSE(card.visible);
    EXPECT_TRUE(main.visible);
    EXPECT_EQ(main.focus_count, 1);
}

TEST_F(Minimode, ExitShowsTheMainWindowEvenWhenTheCardIsNotShown) {
    // The card was never shown, but exit still shows and focuses the main window once.
    main.visible = false;
    call("exit_minimode");
    EXPECT_TRUE(main.visible);
    EXPECT_EQ(main.focus_count, 1);
    EXPECT_FALSE(card.visible);
}

TEST_F(Minimode, WithoutACardWindowTheMainWindowStays) {
    // With no card to switch to, enter and toggle must both leave the main window visible and
    // unfocused.
    harness.shell.windows.erase("minimode");
    main.visible = true;
    call("enter_minimode");
    call("toggle_minimode");
    EXPECT_TRUE(main.visible);
    EXPECT_EQ(main.focus_count, 0);
}

TEST_F(Minimode, ClosingTheCardLeavesMiniModeAndKeepsTheCard) {
    call("enter_minimode");
    // Returning Prevent keeps the window alive and hidden, so the card can be shown again later.
    const auto decision =
        on_window_event(harness.host, platform::WindowEvent{"minimode", platform::WindowEventKind::CloseRequested});
    EXPECT_EQ(decision, platform::CloseDecision::Prevent);
    EXPECT_FALSE(card.visible);
    EXPECT_TRUE(main.visible);
    EXPECT_TRUE(harness.shell.window("minimode") != nullptr);
}

}  // namespace
}  // namespace ulvo
