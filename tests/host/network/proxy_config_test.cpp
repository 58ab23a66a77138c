// The proxy as the configuration store holds it, reaching the bridge's clients and the web views.
#include <gtest/gtest.h>

#include "bridge_fixture_server.hpp"
#include "commands/network/http_proxy.hpp"
#include "commands/network/network.hpp"
#include "config_test_support.hpp"
#include "row_call.hpp"

namespace ulvo {
namespace {

using testing::BridgeRequest;
using testing::BridgeResponse;
using testing::BridgeServer;

BridgeResponse named(const std::string& name) { return {200, {{"Content-Type", "text/plain"}}, name}; }

class ProxyConfig : public testing::ConfigFixture {
  protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        manage();
        host->manage<HttpBridgeState>();
    }

    void use_proxy(const BridgeServer& proxy, bool enabled = true) {
        ASSERT_EQ(patch_config(*host, Json{{"network.proxy.enabled", enabled},
                                           {"network.proxy.host", "127.0.0.1"},
                                           {"network.proxy.port", proxy.port()},
                                           {"network.proxy.username", ""}}),
                  std::nullopt);
    }

    CommandResult get(const std::string& url) {
        return testing::call_row(network_commands(), "http_request", Json{{"url", url}}, CommandContext{"main", *host});
    }

    BridgeServer first{[](const BridgeRequest&) { return named("first"); }};
    BridgeServer second{[](const BridgeRequest&) { return named("second"); }};
};

TEST_F(ProxyConfig, RequestsFollowTheStoredProxyFromTheNextRequestOn) {
    use_proxy(first);
    EXPECT_TRUE(user_proxy_active(*host));
    EXPECT_EQ(get("http://upstream.invalid/a").value()["body"], "first");
    auto clients = host->get<HttpBridgeState>().clients.get(ClientKind::General, current_proxy_settings(*host));

    use_proxy(second);
    EXPECT_EQ(get("http://upstream.invalid/b").value()["body"], "second");
    EXPECT_NE(host->get<HttpBridgeState>().clients.get(ClientKind::General, current_proxy_settings(*host)), clients);
    EXPECT_EQ(first.requests().size(), 1u);
    EXPECT_EQ(second.requests().back().target, "http://upstream.invalid/b");

    use_proxy(second, false);
    EXPECT_FALSE(user_proxy_active(*host));
    EXPECT_EQ(get("http://upstream.invalid/c").error(), "dns");
    EXPECT_EQ(second.requests().size(), 1u);
}

TEST_F(ProxyConfig, WebViewsGetTheStoredProxy) {
    use_proxy(first);
    ASSERT_EQ(apply_proxy_to_web_view(*host, "main"), std::nullopt);
    const auto& given = shell.fake("main").network_proxy;
    ASSERT_TRUE(given.has_value());
    EXPECT_EQ(given->host, "127.0.0.1");
    EXPECT_EQ(given->port, first.port());
}

// A locked keyring answers after the windows got their proxy: they get it again with the password.
class LateProxyPassword : public testing::ConfigFixture {
  protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        store_text(R"({"network.proxy.enabled": true, "network.proxy.host": "127.0.0.1",
                       "network.proxy.port": 3128, "network.proxy.username": "u"})");
        prompt->stored = {{"network.proxy.password", "from-keyring"}};
        manage(std::make_unique<testing::PromptingKeyring>(prompt));
    }
    void TearDown() override {
        prompt->answer();
        ConfigFixture::TearDown();
    }
    std::string web_view_password() {
        const auto& proxy = shell.fake("main").network_proxy;
        return proxy ? proxy->password : "";
    }
    std::shared_ptr<testing::PromptingKeyring::Prompt> prompt = std::make_shared<testing::PromptingKeyring::Prompt>();
};

TEST_F(LateProxyPassword, WebViewsGetTheProxyAgainOnceThePasswordArrives) {
    give_web_views_a_late_proxy_password(*host);
    ASSERT_EQ(apply_proxy_to_web_view(*host, "main"), std::nullopt);
    EXPECT_EQ(web_view_password(), "");

    prompt->answer();
    settle();
    EXPECT_EQ(web_view_password(), "from-keyring");
    EXPECT_EQ(shell.fake("main").proxy_sets, 2);

    // Only once: later edits wait for the next start, as for every other proxy setting.
    ASSERT_EQ(patch_config(*host, {{"network.proxy.password", "edited"}}), std::nullopt);
    EXPECT_EQ(web_view_password(), "from-keyring");
}

}  // namespace
}  // namespace ulvo
