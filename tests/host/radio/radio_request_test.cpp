/*
 * Checks the radio network path in three parts. First, the allow-list that decides which HTTPS
 * addresses the radio command may fetch. Second, the fetch that returns the status, selected cache
 * headers and a UTF-8 body as JSON. Third, the command entry that refuses other windows and
 * off-list addresses. Fixture servers on loopback answer the fetches and record what they
 * received.
 */
#include <gtest/gtest.h>

#include <string>

#include "command_call.hpp"
#include "commands/radio/radio_directory_url.hpp"
#include "commands/radio/radio_fetch.hpp"
#include "http_fixture.hpp"

namespace ulvo {
namespace {

using testing::FixtureReply;
using testing::FixtureRequest;
using testing::FixtureServer;

// A well-formed station id. Cases below drop its first character, add a path segment after it, or
// swap a hyphen for an underscore, and all of these are refused.
constexpr const char* kUuid = "96062a7b-0601-11e8-ae97-52543be04c81";

struct UrlCase {
    std::string url;
    bool allowed;
};

TEST(RadioDirectoryUrl, AllowsOnlyTheDirectoryPathsAndTheBroadcastApiOverHttps) {
    const std::string dir = "https://de1.api.radio-browser.info";
    // Only HTTPS on the default port passes, with the host matched exactly but without regard to
    // case. User info, a fragment, a parent or deeper subdomain, a longer host ending and a bare
    // IP are refused. Paths must be one of the listed ones as written: no dot segments, no percent
    // escapes, a complete station id, and each host's paths only on that host. Query strings are
    // allowed.
    const UrlCase cases[] = {
        {dir + "/json/countries", true},
        {dir + "/json/languages?order=stationcount", true},
        {dir + "/json/servers", true},
        {dir + "/json/stations/search?name=x&limit=40", true},
        {dir + "/json/stations/byuuid/" + kUuid, true},
        {"https://DE1.API.Radio-Browser.info/json/servers", true},
        {"https://de1.api.radio-browser.info:443/json/servers", true},
        {"https://music.163.com/api/voice/broadcast/channel/list?categoryId=1", true},
        {"https://music.163.com/api/voice/broadcast/channel/currentinfo?channelId=7", true},
        {"http://de1.api.radio-browser.info/json/servers", false},
        {"https://de1.api.radio-browser.info:8443/json/servers", false},
        {"https://de1.api.radio-browser.info/json/servers#x", false},
        {"https://user:pw@de1.api.radio-browser.info/json/servers", false},
        {"https://api.radio-browser.info/json/servers", false},
        {"https://a.b.api.radio-browser.info/json/servers", false},
        {"https://de1.api.radio-browser.info.evil.test/json/servers", false},
        {"https://127.0.0.1/json/servers", false},
        {dir + "/json/stations/byuuid/" + std::string(kUuid).substr(1), false},
        {dir + "/json/stations/byuuid/" + std::string(kUuid) + "/x", false},
        {dir + "/json/stations/byuuid/96062a7b_0601-11e8-ae97-52543be04c81", false},
        {dir + "/json/stations", false},
        {dir + "/json/x/../servers", false},
        {dir + "/json/%73ervers", false},
        {"https://music.163.com/api/voice/broadcast/channel/other", false},
        {"https://music.163.com/json/servers", false},
        {"https://de1.api.radio-browser.info/api/voice/broadcast/channel/list", false},
        {"ftp://de1.api.radio-browser.info/json/servers", false},
        {"de1.api.radio-browser.info/json/servers", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(radio_directory_url(c.url), c.allowed) << c.url;
}

// Wraps a URL in a RadioFetch with the shared user agent and a 5000 ms default timeout, leaving
// the third field empty.
RadioFetch fetch_of(const std::string& url, uint64_t timeout_ms = 5000) {
    return RadioFetch{url, timeout_ms, {}, radio_user_agent()};
}

TEST(RadioFetch, AnswersStatusAndTheTwoCacheHeadersAndSendsItsIdentity) {
    FixtureServer server([](const FixtureRequest&) {
        return FixtureReply{.status = 200,
                            .headers = {{"Cache-Control", "max-age=60"},
                                        {"Cache-Control", "must-revalidate"},
                                        {"Pragma", "no-cache"},
                                        {"Set-Cookie", "a=b"},
                                        {"Content-Type", "application/json"}},
                            .body = "[\"电台\"]"};
    });
    auto result = fetch_radio_json(fetch_of(server.url("/json/servers")));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value()["statusCode"], 200);
    EXPECT_EQ(result.value()["headers"],
              Json({{"cache-control", "max-age=60, must-revalidate"}, {"pragma", "no-cache"}}));
    // The body comes back as text, with its non-ASCII UTF-8 intact.
    EXPECT_EQ(result.value()["body"], "[\"电台\"]");
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_TRUE(request.header("User-Agent")->starts_with("UlvoPlayer/")) << *request.header("User-Agent");
}

struct ReplyCase {
    const char* what;
    FixtureReply reply;
    bool ok;
    std::string error_or_status;
};

TEST(RadioFetch, RefusesWhatItMustNotPassOn) {
    // Statuses other than 200 still succeed, carrying the status but no headers or body, and a 302
    // is returned, not followed. kRadioBodyLimit bytes pass and one more fails, whether the body
    // is framed by length or chunked. Invalid UTF-8 and a connection closed after 10 of 1000 bytes
    // fail, each with its own message.
    const ReplyCase cases[] = {
        {"not found", {.status = 404, .headers = {{"Cache-Control", "no-store"}}, .body = "gone"}, true, "404"},
        {"a redirect is not followed", {.status = 302, .headers = {{"Location", "http://127.0.0.1:1/"}}}, true, "302"},
        {"a body one byte too large", {.status = 200, .pattern_bytes = kRadioBodyLimit + 1}, false, "电台响应超出容量"},
        {"a body exactly at the limit, chunked",
         {.status = 200, .body = std::string(kRadioBodyLimit, 'a'), .framing = FixtureReply::Framing::Chunked},
         true,
         "200"},
        {"a body too large, chunked",
         {.status = 200, .body = std::string(kRadioBodyLimit + 1, 'a'), .framing = FixtureReply::Framing::Chunked},
         false,
         "电台响应超出容量"},
        {"invalid UTF-8", {.status = 200, .body = "[\"\xff\xfe\"]"}, false, "电台响应编码无效"},
        {"a body cut short",
         {.status = 200, .body = std::string(1000, 'a'), .close_after = 10},
         false,
         "无法读取电台响应"},
    };
    for (const auto& c : cases) {
        // c lives in the cases array, which outlives the server destroyed at the end of each
        // iteration.
        FixtureServer server([&](const FixtureRequest&) { return c.reply; });
        auto result = fetch_radio_json(fetch_of(server.url("/json/servers")));
        ASSERT_EQ(result.ok(), c.ok) << c.what << ": " << result.error();
        if (!c.ok) {
            EXPECT_EQ(result.error(), c.error_or_status) << c.what;
            continue;
        }
        // dump() renders the status as its number text, for example 404 as "404", for comparison
        // with the case string.
        EXPECT_EQ(result.value()["statusCode"].dump(), c.error_or_status) << c.what;
        if (c.error_or_status != "200") {
            EXPECT_EQ(result.value()["headers"], Json::object()) << c.what;
            EXPECT_EQ(result.value()["body"], "") << c.what;
        }
    }
}

TEST(RadioFetch, ANameThatCannotBeReachedIsAConnectionFailure) {
    int port = 0;
    {
        FixtureServer closed([](const FixtureRequest&) { return FixtureReply{}; });
        port = closed.port();
    }
    // A timeout of 0 against a port with no listener still yields the connection-failure message.
    auto result = fetch_radio_json(fetch_of("http://127.0.0.1:" + std::to_string(port) + "/json/servers", 0));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "电台接口连接失败");
}

TEST(RadioRequestCommand, RefusesOtherWindowsAndOffListAddressesBeforeSendingAnything) {
    FixtureServer server([](const FixtureRequest&) { return FixtureReply{.status = 200, .body = "[]"}; });
    testing::CommandHarness harness;
    // The last argument names the calling window. A call from "lyric" is refused even though the
    // URL is on the list.
    auto from_lyric = harness.call(
        "radio_request", {{"url", "https://de1.api.radio-browser.info/json/servers"}, {"timeoutMs", 1000}}, "lyric");
    EXPECT_FALSE(from_lyric.ok);
    EXPECT_EQ(from_lyric.error, "电台网络命令仅供主窗口使用");
    // From the default window, a loopback URL fails the allow-list. The server's empty request log
    // shows that neither call sent anything.
    auto local = harness.call("radio_request", {{"url", server.url("/json/servers")}, {"timeoutMs", 1000}});
    EXPECT_FALSE(local.ok);
    EXPECT_EQ(local.error, "不支持的电台接口");
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace ulvo
