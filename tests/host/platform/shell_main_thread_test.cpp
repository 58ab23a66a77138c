#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "platform/shell.hpp"

namespace ulvo {
namespace {

// Before the event loop starts, after it ends and while a restart tears the windows down, nobody
// iterates the main context. Work posted from another thread then has to wait for the main thread
// instead of running on the thread that posted it.
TEST(ShellMainThread, WorkPostedFromAnotherThreadRunsOnTheMainThread) {
    auto shell = platform::make_desktop_shell();
    ASSERT_TRUE(shell);
    const auto main_thread = std::this_thread::get_id();
    std::optional<std::thread::id> ran_on;
    std::thread([&] { shell->post_to_main([&] { ran_on = std::this_thread::get_id(); }); }).join();
    EXPECT_FALSE(ran_on.has_value());

    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    ASSERT_TRUE(ran_on.has_value());
    EXPECT_EQ(*ran_on, main_thread);
}

}  // namespace
}  // namespace ulvo
