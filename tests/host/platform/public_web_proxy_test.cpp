// The background page's proxy reaches public addresses only, decided on the address it connects
// to, and serves only a client that knows this run's credentials. 127.0.0.1 plays a public host
// (the stand-in), so that nothing leaves the machine.
#include "platform/linux/public_web_proxy.hpp"

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http_fixture.hpp"
#include "raw_http.hpp"

namespace ulvo::platform::linux_gtk {
namespace {

using ulvo::testing::FixtureReply;
using ulvo::testing::FixtureRequest;
using ulvo::testing::FixtureServer;

bool allows(const PublicAddressRule& rule, const std::string& text) {
    uint8_t bytes[16] = {};
    const bool v6 = text.find(':') != std::string::npos;
    EXPECT_EQ(inet_pton(v6 ? AF_INET6 : AF_INET, text.c_str(), bytes), 1) << text;
    return rule.allows(bytes, v6);
}

TEST(PublicWebProxyRule, AllowsPublicAddressesOnly) {
    const PublicAddressRule rule;
    for (const char* refused : {"127.0.0.1", "127.0.0.2", "10.77.0.1", "192.168.77.1", "172.16.77.1", "169.254.169.254",
                                "100.64.0.1", "198.18.0.1", "192.0.2.1", "240.0.0.1", "0.0.0.0", "::1", "fd00::77",
                                "fe80::1", "::ffff:127.0.0.1", "::ffff:10.0.0.1", "::"})
        EXPECT_FALSE(allows(rule, refused)) << refused;
    for (const char* allowed : {"93.184.216.34", "1.1.1.1", "2606:4700::1111"})
        EXPECT_TRUE(allows(rule, allowed)) << allowed;
    const PublicAddressRule with_stand_in{std::array<uint8_t, 4>{127, 0, 0, 2}};
    EXPECT_TRUE(allows(with_stand_in, "127.0.0.2"));
    EXPECT_FALSE(allows(with_stand_in, "127.0.0.1"));
}

TEST(PublicWebProxyTargets, ReadsConnectAndHttpTargets) {
    struct Case {
        std::string connect;
        std::optional<std::string> host;
        uint16_t port;
    };
    for (const auto& c : std::vector<Case>{{"example.com:443", "example.com", 443},
                                           {"[2606:4700::1]:8443", "2606:4700::1", 8443},
                                           {"example.com", std::nullopt, 0},
                                           {"example.com:0", std::nullopt, 0},
                                           {"example.com:70000", std::nullopt, 0},
                                           {"user@example.com:443", std::nullopt, 0},
                                           {":443", std::nullopt, 0}}) {
        const auto target = connect_target(c.connect);
        ASSERT_EQ(target.has_value(), c.host.has_value()) << c.connect;
        if (target) {
            EXPECT_EQ(target->host, *c.host);
            EXPECT_EQ(target->port, c.port);
        }
    }
    std::string path;
    auto target = http_target("http://example.com/a/b?c=1", path);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->host, "example.com");
    EXPECT_EQ(target->port, 80);
    EXPECT_EQ(path, "/a/b?c=1");
    target = http_target("HTTP://[::1]:8080?x", path);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->host, "::1");
    EXPECT_EQ(target->port, 8080);
    EXPECT_EQ(path, "/?x");
    for (const char* refused : {"https://example.com/", "ftp://example.com/", "/relative", "http://a@b/"})
        EXPECT_FALSE(http_target(refused, path)) << refused;
}

class PublicWebProxyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string failure;
        proxy = PublicWebProxy::start(PublicAddressRule{std::array<uint8_t, 4>{127, 0, 0, 1}}, failure);
        ASSERT_TRUE(proxy) << failure;
    }

    std::string credentials() const {
        const std::string pair = proxy->username() + ":" + proxy->password();
        gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(pair.data()), pair.size());
        std::string header = std::string("Proxy-Authorization: Basic ") + encoded + "\r\n";
        g_free(encoded);
        return header;
    }

    std::string ask(const std::string& request) { return ulvo::testing::raw_exchange(proxy->port(), request); }

    FixtureServer server{[](const FixtureRequest& request) {
        FixtureReply reply;
        reply.body = "served " + request.target;
        return reply;
    }};
    std::unique_ptr<PublicWebProxy> proxy;
};

TEST_F(PublicWebProxyTest, CarriesRequestsToPublicAddresses) {
    const std::string reply = ask("GET " + server.url("/page?x=1") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                  credentials() + "Proxy-Connection: keep-alive\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
    EXPECT_NE(reply.find("served /page?x=1"), std::string::npos);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/page?x=1");
    // What was for the proxy stays with it.
    EXPECT_FALSE(server.requests()[0].header("Proxy-Authorization"));
    EXPECT_FALSE(server.requests()[0].header("Proxy-Connection"));
}

TEST_F(PublicWebProxyTest, OpensTunnelsToPublicAddressesOnly) {
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());
    const std::string reply = ask("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n" + credentials() +
                                  "\r\nGET /tunnelled HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 Connection Established\r\n\r\nHTTP/1.1 200")) << reply;
    EXPECT_NE(reply.find("served /tunnelled"), std::string::npos);
    for (const std::string refused : {"127.0.0.2:443", "[::1]:443", "10.77.0.1:22"})
        EXPECT_TRUE(ask("CONNECT " + refused + " HTTP/1.1\r\n" + credentials() + "\r\n").starts_with("HTTP/1.1 403"))
            << refused;
}

TEST_F(PublicWebProxyTest, RefusesEveryOtherAddressBeforeConnecting) {
    const std::string port = std::to_string(server.port());
    for (const std::string& address : std::vector<std::string>{
             "http://127.0.0.2:" + port + "/", "http://[::1]:" + port + "/", "http://2130706434:" + port + "/",
             "http://10.77.0.1/", "http://169.254.169.254/latest/meta-data/", "http://[fd00::77]/"}) {
        const std::string reply =
            ask("POST " + address + " HTTP/1.1\r\n" + credentials() + "Content-Length: 10\r\n\r\ncmd=reboot");
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 403")) << address << ": " << reply;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PublicWebProxyTest, ServesOnlyWithThisRunsCredentials) {
    const std::string request = "GET " + server.url("/") + " HTTP/1.1\r\n";
    EXPECT_TRUE(ask(request + "\r\n").starts_with("HTTP/1.1 407"));
    EXPECT_TRUE(ask(request + "Proxy-Authorization: Basic dWx2bzpndWVzcw==\r\n\r\n").starts_with("HTTP/1.1 407"));
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace ulvo::platform::linux_gtk
