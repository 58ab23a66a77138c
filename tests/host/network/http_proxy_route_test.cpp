#include <gtest/gtest.h>

#include <cstdlib>

#include "bridge_fixture_server.hpp"
#include "commands/network/http_exchange.hpp"

namespace ulvo {
namespace {

using testing::BridgeRequest;
using testing::BridgeResponse;
using testing::BridgeServer;

BridgeResponse answer_with(const std::string& text) { return {200, {{"Content-Type", "text/plain"}}, text}; }

class ProxyRoute : public ::testing::Test {
  protected:
    ProxySettings through(const BridgeServer& proxy, const std::string& user = "") {
        return ProxySettings{true, "127.0.0.1", std::to_string(proxy.port()), user, ""};
    }

    ExchangeResult get(const std::string& url, const ProxySettings& settings) {
        return perform_http_request(
            url, HttpOptions{}, [&](ClientKind kind) { return cache.get(kind, settings); }, nullptr);
    }

    static std::string body(const ExchangeResult& result) {
        if (auto* code = std::get_if<std::string>(&result)) return "error: " + *code;
        return std::get<Json>(result)["body"];
    }

    BridgeServer proxy{[](const BridgeRequest&) { return answer_with("via proxy"); }};
    BridgeServer upstream{[](const BridgeRequest&) { return answer_with("direct"); }};
    HttpClientCache cache;
};

TEST_F(ProxyRoute, RemoteNamesGoThroughTheProxyWithCredentials) {
    EXPECT_EQ(body(get("http://upstream.invalid/song?id=1", through(proxy, "me"))), "via proxy");
    auto seen = proxy.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "http://upstream.invalid/song?id=1");
    EXPECT_EQ(seen[0].header("proxy-authorization"), "Basic bWU6");  // "me:" with the empty password
}

TEST_F(ProxyRoute, LoopbackBypassesTheProxy) {
    EXPECT_EQ(body(get(upstream.url("/x"), through(proxy))), "direct");
    EXPECT_EQ(proxy.requests().size(), 0u);
    EXPECT_EQ(upstream.requests().size(), 1u);
}

TEST_F(ProxyRoute, NoProxyMeansNoEnvironmentProxyEither) {
    const std::string address = "http://127.0.0.1:" + std::to_string(proxy.port());
    setenv("http_proxy", address.c_str(), 1);
    setenv("HTTP_PROXY", address.c_str(), 1);
    unsetenv("NO_PROXY");
    unsetenv("no_proxy");
    auto result = get("http://upstream.invalid/x", ProxySettings{});
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    EXPECT_EQ(body(result), "error: dns");
    EXPECT_EQ(proxy.requests().size(), 0u);
}

TEST_F(ProxyRoute, ChangedSettingsRebuildTheClients) {
    BridgeServer second{[](const BridgeRequest&) { return answer_with("second proxy"); }};
    auto first_settings = through(proxy);
    auto general = cache.get(ClientKind::General, first_settings);
    EXPECT_EQ(cache.get(ClientKind::General, first_settings), general);
    EXPECT_NE(cache.get(ClientKind::Probe, first_settings), general);
    EXPECT_EQ(general->max_redirects(), 10);
    EXPECT_EQ(cache.get(ClientKind::Probe, first_settings)->max_redirects(), 5);

    auto with_password = first_settings;
    with_password.password = "changed";
    EXPECT_NE(cache.get(ClientKind::General, with_password), general);

    EXPECT_EQ(body(get("http://upstream.invalid/a", through(second))), "second proxy");
    EXPECT_EQ(body(get("http://upstream.invalid/b", first_settings)), "via proxy");
    EXPECT_EQ(second.requests().size(), 1u);
    EXPECT_EQ(proxy.requests().size(), 1u);
}

}  // namespace
}  // namespace ulvo
