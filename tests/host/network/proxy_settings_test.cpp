#include "commands/network/proxy_settings.hpp"

#include <gtest/gtest.h>

#include "commands/network/http_proxy.hpp"
#include "fake_shell.hpp"
#include "lib/host_state.hpp"

namespace ulvo {
namespace {

struct EndpointCase {
    const char* name;
    Json host;
    Json port;
    std::optional<ProxyEndpoint> expected;
};

class ProxyEndpointTest : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(ProxyEndpointTest, ReadsHostAndPort) {
    const auto& c = GetParam();
    auto settings = read_proxy_settings(
        Json{{"network.proxy.enabled", true}, {"network.proxy.host", c.host}, {"network.proxy.port", c.port}});
    EXPECT_EQ(settings.endpoint(), c.expected);
    EXPECT_EQ(settings.is_active(), c.expected.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ProxyEndpointTest,
    ::testing::Values(
        EndpointCase{"port_as_text", "127.0.0.1", "7890", ProxyEndpoint{"127.0.0.1", 7890}},
        EndpointCase{"port_as_number", "127.0.0.1", 7890, ProxyEndpoint{"127.0.0.1", 7890}},
        EndpointCase{"scheme_and_slash_dropped", " http://127.0.0.1:7890/ ", "", ProxyEndpoint{"127.0.0.1", 7890}},
        EndpointCase{"port_field_wins", "127.0.0.1:7890", "8080", ProxyEndpoint{"127.0.0.1", 8080}},
        EndpointCase{"bad_port_in_host", "127.0.0.1:abc", "", std::nullopt},
        EndpointCase{"bad_port_in_host_with_field", "127.0.0.1:abc", "8080", ProxyEndpoint{"127.0.0.1", 8080}},
        EndpointCase{"plus_sign_port", "proxy.lan", " +3128 ", ProxyEndpoint{"proxy.lan", 3128}},
        EndpointCase{"port_zero", "proxy.lan", "0", std::nullopt},
        EndpointCase{"port_overflow", "proxy.lan", "65536", std::nullopt},
        EndpointCase{"empty_port", "proxy.lan", "", std::nullopt}, EndpointCase{"empty_host", "", "8080", std::nullopt},
        EndpointCase{"ipv6_keeps_all_colons", "::1", "8080", ProxyEndpoint{"::1", 8080}},
        EndpointCase{"host_of_wrong_type", true, "8080", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(ProxySettings, EnabledOnlyByTheJsonValueTrue) {
    Json config{{"network.proxy.host", "127.0.0.1"}, {"network.proxy.port", 1}};
    for (const Json& value : {Json("true"), Json(1), Json(nullptr)}) {
        config["network.proxy.enabled"] = value;
        EXPECT_FALSE(read_proxy_settings(config).is_active()) << value.dump();
    }
    config["network.proxy.enabled"] = true;
    EXPECT_TRUE(read_proxy_settings(config).is_active());
}

ProxySettings active(const std::string& host, const std::string& port, const std::string& user = "",
                     const std::string& password = "") {
    return ProxySettings{true, host, port, user, password};
}

TEST(ProxySettings, BareIpv6IsRefusedAndMeansDirect) {
    EXPECT_EQ(usable_proxy_url(active("::1", "8080")), std::nullopt);
    EXPECT_EQ(usable_proxy_url(active("[::1]", "8080")), "http://[::1]:8080");
    EXPECT_EQ(usable_proxy_url(active("127.0.0.1", "7890")), "http://127.0.0.1:7890");
    EXPECT_EQ(usable_proxy_url(ProxySettings{false, "127.0.0.1", "7890", "", ""}), std::nullopt);
}

TEST(ProxySettings, UpdaterUrlCarriesEncodedCredentials) {
    EXPECT_EQ(updater_proxy_url(active("p.lan", "3128", "me@home", "p:w d")), "http://me%40home:p%3Aw%20d@p.lan:3128");
    EXPECT_EQ(updater_proxy_url(active("p.lan", "3128", "me", "")), "http://me@p.lan:3128");
    EXPECT_EQ(updater_proxy_url(active("p.lan", "3128", "", "secret")), "http://p.lan:3128");
}

TEST(WebViewProxy, DirectWhenDisabledOrInvalid) {
    EXPECT_EQ(web_view_proxy(ProxySettings{false, "127.0.0.1", "7890", "", ""}), std::nullopt);
    EXPECT_EQ(web_view_proxy(active("::1", "8080")), std::nullopt);
}

TEST(WebViewProxy, StripsBracketsAndExcludesLocalHosts) {
    auto proxy = web_view_proxy(active("[::1]", "8080", "me", ""));
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->host, "::1");
    EXPECT_EQ(proxy->port, 8080);
    EXPECT_EQ(proxy->username, "me");
    EXPECT_EQ(proxy->excluded_hosts, (std::vector<std::string>{"localhost", "127.0.0.1", "::1", ".local"}));
    EXPECT_EQ(web_view_proxy(active("p.lan", "1", "", "secret"))->password, "");
}

TEST(WebViewProxy, HandOverFailureIsReported) {
    testing::FakeShell shell;
    HostState host{shell, AppPaths{}};
    EXPECT_EQ(apply_proxy_to_web_view(host, "main"), std::nullopt);
    EXPECT_EQ(shell.fake("main").proxy_sets, 1);
    EXPECT_EQ(shell.fake("main").network_proxy, std::nullopt);
    shell.fake("lyric").proxy_refusal = "gone";
    EXPECT_EQ(apply_proxy_to_web_view(host, "lyric"), "gone");
    EXPECT_TRUE(apply_proxy_to_web_view(host, "nowhere").has_value());
}

}  // namespace
}  // namespace ulvo
