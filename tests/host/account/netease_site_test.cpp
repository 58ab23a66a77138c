#include "commands/account/netease_site.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ulvo {
namespace {

struct AddressCase {
    const char* address;
    bool allowed;
};

// Allowed are an uppercase host and one with a trailing dot. Refused are plain http, look-alike
// domains (evil163.com, 163.com.evil.org), user info in the address, non-web schemes and a bare IP
// address.
TEST(NeteaseSite, AllowsHttpsOnTheListedDomainsOnly) {
    const NeteaseSite site = netease_site();
    for (const auto& [address, allowed] : std::vector<AddressCase>{
             {"https://music.163.com/#/login", true},
             {"https://163.com/", true},
             {"https://reg.MUSIC.163.com./x", true},
             {"https://graph.qq.com/oauth2.0/authorize", true},
             {"https://api.weibo.com/oauth2", true},
             {"http://music.163.com/", false},
             {"https://evil163.com/", false},
             {"https://163.com.evil.org/", false},
             {"https://user:pw@music.163.com/", false},
             {"javascript:alert(1)", false},
             {"mailto:a@163.com", false},
             {"about:blank", false},
             {"https://127.0.0.1/", false},
         })
        EXPECT_EQ(site.allows(address), allowed) << address;
}

TEST(NeteaseSite, OwnsTheCookiesOfListedDomains) {
    const NeteaseSite site = netease_site();
    EXPECT_TRUE(site.owns_cookie_domain("163.com"));
    EXPECT_TRUE(site.owns_cookie_domain("music.163.com"));
    EXPECT_TRUE(site.owns_cookie_domain("weibo.cn"));
    EXPECT_FALSE(site.owns_cookie_domain("example.org"));
    // A domain is owned only on a label boundary: music.163.com is owned but not163.com is not.
    EXPECT_FALSE(site.owns_cookie_domain("not163.com"));
}

struct PathCase {
    const char* path;
    const char* resolved;  // nullptr: "invalid path"
};

TEST(NeteaseSite, ResolvesApiPathsOnTheOriginOnly) {
    const NeteaseSite site = netease_site();
    for (const auto& [path, resolved] : std::vector<PathCase>{
             {"/weapi/song/enhance/player/url", "https://music.163.com/weapi/song/enhance/player/url"},
             {"/api/song/lyric?id=1&lv=-1", "https://music.163.com/api/song/lyric?id=1&lv=-1"},
             {"/a/../weapi/x", "https://music.163.com/weapi/x"},
             {"weapi/x", nullptr},
             {"", nullptr},
             {"//evil.org/x", nullptr},
             {"/a\\b", nullptr},
             {"/\\evil.org", nullptr},
         }) {
        auto got = site.resolve_path(path);
        if (resolved)
            EXPECT_EQ(got, std::optional<std::string>(resolved)) << path;
        else
            EXPECT_FALSE(got) << path << " -> " << got.value_or("");
    }
}

TEST(NeteaseSite, StandInOriginOnlyUnderAutomation) {
    setenv("ULVO_AUTOMATION_NETEASE_ORIGIN", "https://127.0.0.1:4443", 1);
    // The environment variable is set, but without the automation flag the real origin is kept.
    EXPECT_EQ(effective_netease_site(false).origin, "https://music.163.com");
    const NeteaseSite site = effective_netease_site(true);
    unsetenv("ULVO_AUTOMATION_NETEASE_ORIGIN");
    EXPECT_EQ(site.origin, "https://127.0.0.1:4443");
    EXPECT_TRUE(site.allows("https://127.0.0.1:4443/#/login"));
    EXPECT_FALSE(site.allows("https://localhost:4443/"));
    EXPECT_EQ(site.resolve_path("/api/x"), std::optional<std::string>("https://127.0.0.1:4443/api/x"));
}

struct SizeCase {
    std::optional<platform::Monitor> monitor;
    platform::Size expected;
};

platform::Monitor screen(int width, int height, double scale) {
    platform::Monitor monitor;
    // Size and work size are set alike, so the work area is the whole screen.
    monitor.size = monitor.work_size = {width, height};
    monitor.scale_factor = scale;
    return monitor;
}

TEST(NeteaseSite, FailurePageSaysSoInChineseAndRetriesTheEscapedAddress) {
    const std::string page = login_failure_page("https://music.163.com/#/login");
    EXPECT_NE(page.find("无法打开网易云音乐登录页"), std::string::npos);
    EXPECT_NE(page.find("<a id=\"retry\" href=\"https://music.163.com/#/login\">重试</a>"), std::string::npos);
    EXPECT_NE(page.find(">music.163.com<"), std::string::npos);
    // The page carries no script of its own; the retry is a plain link.
    EXPECT_EQ(page.find("<script"), std::string::npos);

    const std::string hostile = login_failure_page("https://music.163.com/\"><script>alert(1)</script>'");
    EXPECT_EQ(hostile.find("<script"), std::string::npos);
    // Quotes, angle brackets and the apostrophe of the address are escaped as HTML entities, so
    // the address cannot end the href and add markup.
    EXPECT_NE(hostile.find("href=\"https://music.163.com/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&#39;\""),
              std::string::npos);
}

TEST(NeteaseSite, LoginWindowFitsTheMainWindowsScreen) {
    // Each expected size equals the screen's size over its scale, less 48 wide and 64 high, kept
    // between 480×420 and 1000×720. For example, 800×600 at scale 1 gives 752×536. 1440×900 at
    // scale 2 is 720×450, giving 672 wide, and its 386 height rises to 420. With no monitor the
    // largest size is used.
    for (const auto& [monitor, expected] : std::vector<SizeCase>{
             {screen(1440, 900, 2), {672, 420}},
             {screen(2880, 1750, 2), {1000, 720}},
             {screen(800, 600, 1), {752, 536}},
             {screen(400, 300, 1), {480, 420}},
             {std::nullopt, {1000, 720}},
         })
        EXPECT_EQ(login_window_size(monitor), expected);
}

}  // namespace
}  // namespace ulvo
