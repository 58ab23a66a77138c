/*
 * Tests the NetEase account commands against a fake shell. Each call goes through call_row with
 * "main" as the calling window. The fake records remote window specs, navigations, focus, cookie
 * reads and storage clears. Tests set its error fields (cookie_error, storage_error,
 * remote_window_error) to check that a failure comes back as the command's error text.
 */
#include <gtest/gtest.h>

#include "commands/account/netease.hpp"
#include "config_test_support.hpp"
#include "row_call.hpp"

namespace ulvo {
namespace {

using testing::call_row;

class NeteaseCommands : public testing::ConfigFixture {
  protected:
    // Every call is made as the main window, the only caller these rows accept.
    CommandResult call(std::string_view name, const Json& args = Json::object()) {
        return call_row(netease_commands(), name, args, CommandContext{"main", *host});
    }
    // Appends to the fake's remote cookie store, which the session, wait and logout commands read
    // and logout prunes.
    void add_cookie(const std::string& domain, const std::string& name, const std::string& value) {
        shell.remote_cookies.push_back({domain, platform::Cookie{name, value}});
    }
};

TEST_F(NeteaseCommands, EveryRowRefusesTheOtherWindows) {
    for (const auto& row : netease_commands()) {
        EXPECT_EQ(row.caller, Caller::MainOnly) << row.name;
        EXPECT_EQ(row.refusal, "仅主窗口可以使用网易云账号") << row.name;
    }
}

TEST_F(NeteaseCommands, OpensOneGuardedLoginWindowAndFocusesItAfterwards) {
    manage();
    // One 1440×900 screen at scale 2, which gives the 672×420 login size checked below (see the
    // size cases of the site test).
    shell.screens = {platform::Monitor{{0, 0}, {1440, 900}, {0, 0}, {1440, 900}, 2}};
    ASSERT_TRUE(call("netease_login_open").ok());
    ASSERT_EQ(shell.remote_specs.size(), 1u);
    const auto& spec = shell.remote_specs[0];
    EXPECT_EQ(spec.window.label, "netease-login");
    EXPECT_EQ(spec.window.title, "网易云音乐账号登录");
    EXPECT_EQ(spec.first_address, "about:blank");
    EXPECT_EQ(spec.window.size, (platform::Size{672, 420}));
    EXPECT_EQ(spec.window.min_size, (platform::Size{480, 420}));
    EXPECT_TRUE(spec.allowed("https://music.163.com/#/login"));
    EXPECT_FALSE(spec.allowed("https://example.org/"));
    auto& window = shell.fake("netease-login");
    // The proxy is applied once, before the single navigation from about:blank to the login page.
    EXPECT_EQ(window.proxy_sets, 1);
    EXPECT_EQ(window.navigations, std::vector<std::string>{"https://music.163.com/#/login"});

    // A second open finds the existing window: no new spec and no new navigation, only one focus.
    ASSERT_TRUE(call("netease_login_open").ok());
    EXPECT_EQ(shell.remote_specs.size(), 1u);
    EXPECT_EQ(window.navigations.size(), 1u);  // not sent back to the login page
    EXPECT_EQ(window.focus_count, 1);
}

TEST_F(NeteaseCommands, CloseRemovesTheWindowAndABuildFailureAnswersItsText) {
    manage();
    ASSERT_TRUE(call("netease_login_open").ok());
    ASSERT_TRUE(call("netease_login_close").ok());
    EXPECT_EQ(shell.window("netease-login"), nullptr);
    // Closing when no login window exists still succeeds.
    EXPECT_TRUE(call("netease_login_close").ok());
    // The fake's window is dropped so the next open builds a new one and meets the injected build
    // error.
    shell.windows.erase("netease-login");
    shell.remote_window_error = std::string("no display");
    EXPECT_EQ(call("netease_login_open").error(), "no display");
}

TEST_F(NeteaseCommands, SessionReadsTheSignInAndCsrfCookies) {
    // An empty MUSIC_U does not count as signed in. With an empty and a "token" __csrf cookie, the
    // answer's csrf is "token".
    add_cookie("163.com", "MUSIC_U", "");
    add_cookie("163.com", "__csrf", "");
    add_cookie("163.com", "__csrf", "token");
    auto empty = call("netease_session");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value(), (Json{{"loggedIn", false}, {"csrf", "token"}, {"loginWindowOpen", false}}));
    add_cookie("163.com", "MUSIC_U", "u");
    EXPECT_EQ(call("netease_session").value()["loggedIn"], true);
    // The cookies are read for the login origin's root address.
    EXPECT_EQ(shell.cookie_reads.back(), "https://music.163.com/");

    shell.cookie_error = "store gone";
    EXPECT_EQ(call("netease_session").error(), "store gone");
}

TEST_F(NeteaseCommands, WaitEndsWithTheSignInOrWithTheWindow) {
    // With no login window open, waiting ends at once with false; with the window and a MUSIC_U
    // cookie it ends with true.
    EXPECT_EQ(call("netease_login_wait").value(), false);
    shell.windows["netease-login"] = std::make_unique<testing::FakeWindow>("netease-login");
    add_cookie("163.com", "MUSIC_U", "u");
    EXPECT_EQ(call("netease_login_wait").value(), true);
}

TEST_F(NeteaseCommands, LogoutDeletesTheCookiesOfEveryListedDomainOnly) {
    shell.windows["netease-login"] = std::make_unique<testing::FakeWindow>("netease-login");
    add_cookie("163.com", "MUSIC_U", "u");
    add_cookie("qq.com", "sid", "q");
    add_cookie("example.org", "keep", "k");
    // Logout closes the login window and removes the 163.com and qq.com cookies, keeping only
    // example.org, which is not a listed domain.
    ASSERT_TRUE(call("netease_logout").ok());
    EXPECT_EQ(shell.window("netease-login"), nullptr);
    ASSERT_EQ(shell.remote_cookies.size(), 1u);
    EXPECT_EQ(shell.remote_cookies[0].first, "example.org");

    EXPECT_EQ(shell.storage_clears, 1);

    shell.cookie_error = "store gone";
    EXPECT_EQ(call("netease_logout").error(), "store gone");
}

TEST_F(NeteaseCommands, LogoutClearsTheLoginPagesStorageAndReportsWhenItCannot) {
    add_cookie("163.com", "MUSIC_U", "u");
    shell.storage_error = "cache busy";
    EXPECT_EQ(call("netease_logout").error(), "cache busy");
    // The cookies are already gone when the storage clear fails, so a failed clear still leaves
    // the user signed out.
    EXPECT_TRUE(shell.remote_cookies.empty());
}

TEST_F(NeteaseCommands, RequestRefusesPathsOffTheOrigin) {
    for (const char* path : {"api/x", "//evil.org/x", "/a\\b", ""})
        EXPECT_EQ(call("netease_request", {{"method", "GET"}, {"path", path}}).error(), "invalid path") << path;
    // Each bad path is refused before any cookie is read, so the session never leaves for a path
    // off the origin.
    EXPECT_TRUE(shell.cookie_reads.empty());
}

}  // namespace
}  // namespace ulvo
