#include <gtest/gtest.h>

#include <cctype>

#include "commands/playback/forwarder.hpp"
#include "commands/playback/forwarder_statuses.hpp"
#include "fake_shell.hpp"
#include "http_fixture.hpp"
#include "lib/host_state.hpp"
#include "raw_http.hpp"
#include "row_call.hpp"

namespace ulvo {
namespace {

TEST(ForwarderCommands, PortIsNullUntilTheListenerIsAnnounced) {
    testing::FakeShell shell;
    HostState host{shell, AppPaths{}};
    host.manage<ForwarderPortState>();
    const CommandContext context{"lyric", host};

    EXPECT_EQ(testing::call_row(forwarder_commands(), "forwarder_get_port", Json::object(), context).value(), nullptr);
    start_forwarder(host);
    const auto port = testing::call_row(forwarder_commands(), "forwarder_get_port", Json::object(), context).value();
    ASSERT_TRUE(port.is_number());
    ASSERT_EQ(shell.emitted.size(), 1u);
    EXPECT_EQ(shell.emitted[0].first, "forwarder-port-changed");
    EXPECT_EQ(shell.emitted[0].second, port);

    const std::string token =
        testing::call_row(forwarder_commands(), "forwarder_get_token", Json::object(), context).value();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    const uint16_t bound = port.get<uint16_t>();
    const auto reply = testing::parse_reply(testing::raw_exchange(
        bound, "GET /?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(bound) + "\r\n\r\n"));
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, "missing url parameter");
}

std::string form_encoded(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The audio element learns nothing of a refused stream but "unsupported": the player asks the relay
// what the upstream answered for its stream.
TEST(ForwarderCommands, TellsTheMainWindowTheUpstreamStatusOfAStream) {
    testing::FixtureServer upstream([](const testing::FixtureRequest& request) {
        testing::FixtureReply reply;
        reply.status = request.target == "/expired.mp3" ? 403 : 200;
        reply.body = "x";
        if (request.target == "/page") reply.headers.emplace_back("Content-Type", "Text/HTML; charset=utf-8");
        return reply;
    });
    testing::FakeShell shell;
    HostState host{shell, AppPaths{}};
    host.manage<ForwarderPortState>();
    const CommandContext main{"main", host};
    auto status = [&](const std::string& id) {
        return testing::call_row(forwarder_commands(), "forwarder_get_upstream_status", {{"diagnosticId", id}}, main)
            .value();
    };
    EXPECT_EQ(status("s:1"), nullptr);  // no relay yet
    start_forwarder(host);
    const auto& state = host.get<ForwarderPortState>();
    const uint16_t port = state.port.load();
    auto relay = [&](const std::string& path, const std::string& id, const std::string& extra = "") {
        const std::string query = "url=" + form_encoded(upstream.url(path)) + "&diagnosticId=" + form_encoded(id) +
                                  extra + "&token=" + state.token;
        return testing::parse_reply(testing::raw_exchange(
            port, "GET /?" + query + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"));
    };

    EXPECT_EQ(relay("/song.mp3", "s:1").status, 200);
    EXPECT_EQ(relay("/expired.mp3", "s:2").status, 403);
    EXPECT_EQ(status("s:1"), 200);
    EXPECT_EQ(status("s:2"), 403);
    EXPECT_EQ(status("s:3"), nullptr);
    // The latest reply for a stream counts: its address expired after the first use.
    EXPECT_EQ(relay("/expired.mp3", "s:1").status, 403);
    EXPECT_EQ(status("s:1"), 403);
    // A web page where the audio should be: the player can say the source gave no audio.
    EXPECT_EQ(relay("/page", "s:5").status, 200);
    EXPECT_EQ(status("s:5"), forwarder::kWebPageStatus);

    // A public-only stream to this machine is refused by the relay itself: the player learns that
    // nothing was asked upstream, so it names the refusal instead of refreshing the address.
    const size_t asked = upstream.requests().size();
    EXPECT_EQ(relay("/song.mp3", "s:4", "&publicOnly=1").status, 403);
    EXPECT_EQ(status("s:4"), forwarder::kRefusedAddressStatus);
    EXPECT_EQ(upstream.requests().size(), asked);
}

TEST(ForwarderCommands, RemembersABoundedNumberOfStreams) {
    forwarder::UpstreamStatuses statuses(3);
    for (int i = 0; i < 5; ++i) statuses.remember("s:" + std::to_string(i), 200 + i);
    statuses.remember("s:4", 410);  // a later reply of a known stream takes no further room
    EXPECT_EQ(statuses.lookup("s:0"), std::nullopt);
    EXPECT_EQ(statuses.lookup("s:1"), std::nullopt);
    EXPECT_EQ(statuses.lookup("s:2"), 202);
    EXPECT_EQ(statuses.lookup("s:3"), 203);
    EXPECT_EQ(statuses.lookup("s:4"), 410);
}

TEST(ForwarderCommands, EveryRunHasItsOwnToken) { EXPECT_NE(ForwarderPortState().token, ForwarderPortState().token); }

}  // namespace
}  // namespace ulvo
