#include <gtest/gtest.h>

#include "commands/playback/forwarder.hpp"
#include "fake_shell.hpp"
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

TEST(ForwarderCommands, EveryRunHasItsOwnToken) { EXPECT_NE(ForwarderPortState().token, ForwarderPortState().token); }

}  // namespace
}  // namespace ulvo
