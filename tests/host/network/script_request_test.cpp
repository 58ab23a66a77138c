/*
 * Checks that an http_request flagged as a script request, and a probe_media_url call, are refused
 * with "private-address" for loopback and private hosts unless plugin.allowPrivateNetwork is true,
 * while an unflagged request is served. The fixture's BridgeServer answers every path with a
 * private body, except /to-other-loopback, which redirects to 127.0.0.2. Lower-level tests call
 * perform_http_request and probe_media directly with an address policy that gets 16 address bytes
 * and an IPv6 flag. This shows the check is made at each connection, each redirect hop and each
 * host named through a proxy. The server's recorded requests show whether anything got past the
 * check.
 */
#include <gtest/gtest.h>

#include "bridge_fixture_server.hpp"
#include "commands/network/http_exchange.hpp"
#include "commands/network/network.hpp"
#include "config_test_support.hpp"
#include "row_call.hpp"

namespace ulvo {
namespace {

using nlohmann::json;
using testing::BridgeRequest;
using testing::BridgeResponse;
using testing::BridgeServer;

// Source-script requests: the host holds them to public addresses unless the user allows more.
class ScriptRequest : public testing::ConfigFixture {
  protected:
    // The base fixture's setup must run first, because it provides host, on which the HTTP bridge
    // state is then registered.
    void SetUp() override {
        ConfigFixture::SetUp();
        manage();
        host->manage<HttpBridgeState>();
    }

    // The scriptRequest flag is what puts the call under the private-address rule; the same call
    // without it is served, as OtherCallersAreNotRestricted shows.
    CommandResult script_get(const std::string& url) {
        return testing::call_row(network_commands(), "http_request", json{{"url", url}, {"scriptRequest", true}},
                                 CommandContext{"main", *host});
    }

    void allow_private(bool allowed) {
        // A nullopt from patch_config means the patch was accepted; asserting it stops the test
        // before a stale setting could make the later checks meaningless.
        ASSERT_EQ(patch_config(*host, json{{"plugin.allowPrivateNetwork", allowed}}), std::nullopt);
    }

    // Bypasses the command layer: the policy receives each address as 16 bytes plus an IPv6 flag
    // and returns whether to allow it, and clients come from the cache for whatever kind is asked,
    // built with the given proxy settings.
    static ExchangeResult with_policy(const std::string& url, HttpClientCache& cache, const ProxySettings& settings,
                                      std::function<bool(const std::array<uint8_t, 16>&, bool)> policy) {
        HttpOptions options;
        options.address_allowed = std::move(policy);
        return perform_http_request(
            url, options, [&](ClientKind kind) { return cache.get(kind, settings); }, nullptr);
    }

    BridgeServer server{[](const BridgeRequest& request) -> BridgeResponse {
        if (request.target == "/to-other-loopback") return {302, {{"Location", "http://127.0.0.2:9/"}}, ""};
        return {200, {{"Content-Type", "text/plain"}}, "private data"};
    }};
};

TEST_F(ScriptRequest, LoopbackIsRefusedWithACodeOfItsOwnUntilAllowed) {
    // Both the literal loopback URL and the name localhost are refused, and the empty request log
    // below shows the refusal happens before any connection.
    for (const auto& url : {server.url("/a"), "http://localhost:" + std::to_string(server.port()) + "/a"}) {
        auto refused = script_get(url);
        ASSERT_FALSE(refused.ok()) << url;
        EXPECT_EQ(refused.error(), "private-address");
    }
    EXPECT_TRUE(server.requests().empty());

    // Allowing private addresses lets exactly one request through; turning it back off refuses
    // again, so the server's count stays at 1.
    allow_private(true);
    EXPECT_EQ(script_get(server.url("/a")).value()["body"], "private data");
    allow_private(false);
    EXPECT_FALSE(script_get(server.url("/a")).ok());
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ScriptRequest, AnUnknownNameFailsAsAFailedLookUp) {
    // A name that cannot resolve reports "dns", not "private-address", so the two failures stay
    // distinguishable.
    EXPECT_EQ(script_get("http://no-such-host.invalid/a").error(), "dns");
}

TEST_F(ScriptRequest, OtherCallersAreNotRestricted) {
    auto plain = testing::call_row(network_commands(), "http_request", json{{"url", server.url("/a")}},
                                   CommandContext{"main", *host});
    EXPECT_EQ(plain.value()["body"], "private data");
}

TEST_F(ScriptRequest, EveryConnectedAddressAndRedirectHopIsChecked) {
    HttpClientCache cache;
    // 127.0.0.1 stands in for a public address here.
    auto only_first_loopback = [](const std::array<uint8_t, 16>& bytes, bool v6) {
        return !v6 && bytes[0] == 127 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1;
    };
    auto passed = with_policy(server.url("/a"), cache, ProxySettings{}, only_first_loopback);
    ASSERT_TRUE(std::holds_alternative<Json>(passed));

    auto hop = with_policy(server.url("/to-other-loopback"), cache, ProxySettings{}, only_first_loopback);
    EXPECT_EQ(std::get<std::string>(hop), kPrivateAddressRefusal);

    // An address that answers one way when named and another when connected (DNS rebinding) is
    // caught at the connection.
    int asked = 0;
    // Allows only on its first call, so a check made only at name lookup would pass. asked
    // reaching 2 shows the connection is checked again. The server count of 2 (the /a request and
    // the first redirect hop) shows the refused connection sent nothing.
    auto changes_its_mind = [&](const std::array<uint8_t, 16>&, bool) { return ++asked == 1; };
    auto rebound = with_policy(server.url("/a"), cache, ProxySettings{}, changes_its_mind);
    EXPECT_EQ(std::get<std::string>(rebound), kPrivateAddressRefusal);
    EXPECT_GE(asked, 2);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(ScriptRequest, ThroughAProxyEveryNamedHostIsChecked) {
    BridgeServer proxy{[this](const BridgeRequest&) -> BridgeResponse {
        return {302, {{"Location", server.url("/private")}}, ""};
    }};
    HttpClientCache cache;
    // Settings that route requests through the local proxy server on its port.
    ProxySettings settings{true, "127.0.0.1", std::to_string(proxy.port()), "", ""};
    auto is_public = [](const std::array<uint8_t, 16>& bytes, bool v6) { return !v6 && bytes[0] != 127; };
    auto result = with_policy("http://93.184.216.34/song", cache, settings, is_public);
    EXPECT_EQ(std::get<std::string>(result), kPrivateAddressRefusal);
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_TRUE(server.requests().empty());
}

// The source check probes the address a script returned: held like the script's own requests.
TEST_F(ScriptRequest, TheProbeOfAScriptsAddressIsHeldToPublicHosts) {
    // probe_media_url carries no scriptRequest flag, yet is refused the same way.
    auto probe = [&](const std::string& url) {
        return testing::call_row(network_commands(), "probe_media_url", json{{"url", url}},
                                 CommandContext{"main", *host});
    };
    const std::string port = std::to_string(server.port());
    // A 10.x address is refused as well as loopback, without the server seeing any request.
    for (const auto& url : {server.url("/a"), "http://localhost:" + port + "/a", "http://10.0.0.1:" + port + "/a"}) {
        auto refused = probe(url);
        ASSERT_FALSE(refused.ok()) << url;
        EXPECT_EQ(refused.error(), "private-address") << url;
    }
    EXPECT_TRUE(server.requests().empty());

    allow_private(true);
    auto answered = probe(server.url("/a"));
    ASSERT_TRUE(answered.ok()) << answered.error();
    EXPECT_EQ(answered.value()["statusCode"], 200);
}

// A redirect out of the allowed addresses ends the probe where it is named, before it is asked.
TEST_F(ScriptRequest, AProbeRedirectedToARefusedHostStopsThere) {
    HttpClientCache cache;
    auto only_first_loopback = [](const std::array<uint8_t, 16>& bytes, bool v6) {
        return !v6 && bytes[0] == 127 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1;
    };
    auto hop = probe_media(
        server.url("/to-other-loopback"), {}, std::nullopt,
        [&](ClientKind kind) { return cache.get(kind, ProxySettings{}); }, only_first_loopback);
    EXPECT_EQ(std::get<std::string>(hop), kPrivateAddressRefusal);
}

}  // namespace
}  // namespace ulvo
