/*
 * Tests for the forwarder's target checks. is_public_ip is probed at the edges of special-purpose
 * IPv4 and IPv6 ranges. Other tests cover how parse_target normalises a URL, how resolve_location
 * resolves redirects, when same_origin holds, and the text connect_to_entry builds.
 * PublicTargetCheck feeds resolve_public_target a fake resolver backed by a fixed name table,
 * which records every host it is asked for. That shows both what is refused and which lowercased
 * name was looked up.
 */
#include "lib/net_target.hpp"

#include <gtest/gtest.h>

#include <map>

namespace ulvo::forwarder {
namespace {

// A text that fails to parse records a failure and returns false. So an unparsable address cannot
// quietly pass an EXPECT_FALSE.
bool public_text(const std::string& text) {
    auto address = IpAddress::parse(text);
    EXPECT_TRUE(address) << text;
    return address && is_public_ip(*address);
}

// The IANA special-purpose registries at their edges, and the entries that override a wider one.
TEST(PublicAddress, Ipv4) {
    for (const char* text :
         {"0.1.2.3",     "10.0.0.5",       "100.64.0.1",     "100.127.255.255", "127.0.0.1",    "169.254.1.1",
          "172.16.0.1",  "172.31.255.255", "192.0.0.8",      "192.0.0.170",     "192.0.0.255",  "192.0.2.1",
          "192.88.99.1", "192.168.1.1",    "198.18.0.1",     "198.19.255.255",  "198.51.100.7", "203.0.113.9",
          "224.0.0.1",   "240.0.0.1",      "255.255.255.255"})
        EXPECT_FALSE(public_text(text)) << text;
    for (const char* text : {"8.8.8.8", "1.1.1.1", "100.63.255.255", "100.128.0.0", "172.15.255.255", "172.32.0.0",
                             "192.0.0.9", "192.0.0.10", "192.0.1.1", "192.31.196.1", "192.52.193.1", "192.169.0.1",
                             "192.175.48.1", "198.17.255.255", "198.20.0.0", "223.255.255.255"})
        EXPECT_TRUE(public_text(text)) << text;
}

TEST(PublicAddress, Ipv6) {
    for (const char* text : {"::",
                             "::1",
                             "fc00::1",
                             "fdff::1",
                             "fe80::1",
                             "fec0::1",
                             "ff02::1",
                             "::ffff:127.0.0.1",
                             "::ffff:10.1.2.3",
                             "64:ff9b::192.168.0.1",
                             "2002:c0a8:0101::1",
                             "::127.0.0.1",
                             "::10.0.0.1",
                             "64:ff9b:1::1",
                             "64:ff9b:1:ffff::8.8.8.8",
                             "100::1",
                             "100:0:0:1::1",
                             "2001::1",
                             "2001:0:4136:e378::1",
                             "2001:2::1",
                             "2001:10::1",
                             "2001:db8::1",
                             "2001:1ff::1",
                             "3fff::1",
                             "3fff:fff::1",
                             "5f00::1",
                             "fbff::1",
                             "fe7f::1",
                             "4000::1",
                             "1::1"})
        EXPECT_FALSE(public_text(text)) << text;
    for (const char* text : {"2001:4860:4860::8888", "::ffff:8.8.8.8", "64:ff9b::8.8.8.8", "2002:0808:0808::1",
                             "2001:1::1", "2001:1::3", "2001:3::1", "2001:4:112::1", "2001:20::1", "2001:30::1",
                             "2001:200::1", "2620:4f:8000::1", "3fff:1000::1", "2400:cb00::1", "3ffe::1"})
        EXPECT_TRUE(public_text(text)) << text;
}

// Surrounding spaces are trimmed, and the space and the UTF-8 bytes in the path are
// percent-encoded. The host keeps its case in url, while the scheme is lowercased. https without a
// port gets 443, a port above 65535 fails to parse, and user:pw sets has_credentials.
TEST(RelayTarget, ParsesAndNormalisesAddresses) {
    auto target = parse_target("  http://Example.com:8080/a b/\xE4\xBD\xA0?q=1 ");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->scheme, "http");
    EXPECT_EQ(target->port, 8080);
    EXPECT_EQ(target->url, "http://Example.com:8080/a%20b/%E4%BD%A0?q=1");
    EXPECT_EQ(parse_target("https://h/")->port, 443);
    EXPECT_EQ(parse_target("FTP://h/x")->scheme, "ftp");
    EXPECT_FALSE(parse_target("not an address"));
    EXPECT_FALSE(parse_target("http://h:99999/"));
    EXPECT_TRUE(parse_target("http://user:pw@h/")->has_credentials);
    EXPECT_FALSE(parse_target("http://h/")->has_credentials);
}

// "other" replaces the last path segment, "/root" replaces the whole path, and "//elsewhere/p"
// keeps only the scheme, so port 81 is lost. resolve_location itself still returns a file scheme
// target. same_origin fails when either the port or the scheme differs.
TEST(RelayTarget, RedirectsResolveAgainstTheirSender) {
    auto base = *parse_target("http://h:81/dir/file?x");
    EXPECT_EQ(resolve_location(base, "other")->url, "http://h:81/dir/other");
    EXPECT_EQ(resolve_location(base, "/root")->url, "http://h:81/root");
    EXPECT_EQ(resolve_location(base, "//elsewhere/p")->url, "http://elsewhere/p");
    EXPECT_EQ(resolve_location(base, "file:///etc/passwd")->scheme, "file");
    EXPECT_TRUE(same_origin(base, *resolve_location(base, "/x")));
    EXPECT_FALSE(same_origin(base, *resolve_location(base, "http://h:82/")));
    EXPECT_FALSE(same_origin(base, *resolve_location(base, "https://h:81/")));
}

// empty.example resolves to no addresses, while a name missing from the table makes the resolver
// return nullopt, as a failed lookup would.
class PublicTargetCheck : public ::testing::Test {
  protected:
    std::map<std::string, std::vector<std::string>> names = {
        {"radio.example", {"8.8.8.8", "2001:4860:4860::8888"}},
        {"loop.example", {"127.0.0.1"}},
        {"mixed.example", {"8.8.8.8", "192.168.1.10"}},
        {"empty.example", {}},
    };
    std::vector<std::string> looked_up;

    std::optional<PublicTarget> check(const std::string& url) {
        // The port argument is ignored. Every host asked for is recorded before the lookup so
        // tests can see the exact name used.
        Resolver resolve = [this](const std::string& host, uint16_t) -> std::optional<std::vector<IpAddress>> {
            looked_up.push_back(host);
            auto found = names.find(host);
            if (found == names.end()) return std::nullopt;
            std::vector<IpAddress> addresses;
            for (const auto& text : found->second) addresses.push_back(*IpAddress::parse(text));
            return addresses;
        };
        auto target = parse_target(url);
        EXPECT_TRUE(target) << url;
        return resolve_public_target(*target, resolve, is_public_ip);
    }
};

// Each of these is refused. That covers localhost-style names whatever their case or trailing dot,
// literal loopback, private and link-local addresses, and URLs with credentials. It also covers a
// name with any private address among its results, an empty or failed lookup, the numeric host
// 0x7f.1, and the ftp scheme.
TEST_F(PublicTargetCheck, RefusesLocalAndPrivateTargets) {
    for (const char* url :
         {"http://LOCALHOST./", "http://a.localhost/", "http://printer.local/", "http://x.localdomain/",
          "http://10.0.0.5/", "http://[::1]/", "http://[fe80::1]/", "http://user:pw@radio.example/",
          "http://loop.example/", "http://mixed.example/", "http://empty.example/", "http://unknown.example/",
          "http://0x7f.1/", "ftp://radio.example/"})
        EXPECT_FALSE(check(url)) << url;
}

// The name is looked up lowercased with its trailing dot removed. The pin is its first address,
// 8.8.8.8. A literal address needs no lookup, so pinned stays empty.
TEST_F(PublicTargetCheck, AcceptsPublicTargetsAndPinsNames) {
    auto by_name = check("https://Radio.Example./stream");
    ASSERT_TRUE(by_name);
    ASSERT_TRUE(by_name->pinned);
    EXPECT_EQ(by_name->pinned->text(), "8.8.8.8");
    EXPECT_EQ(looked_up.back(), "radio.example");
    auto literal = check("http://[::ffff:8.8.8.8]:8000/");
    ASSERT_TRUE(literal);
    EXPECT_FALSE(literal->pinned);
    EXPECT_TRUE(check("http://8.8.4.4/"));
}

// The entry is "::", then the address, bracketed for IPv6, then a colon and the port.
TEST(RelayTarget, ConnectToEntriesPinEveryHost) {
    EXPECT_EQ(connect_to_entry(*IpAddress::parse("8.8.8.8"), 443), "::8.8.8.8:443");
    EXPECT_EQ(connect_to_entry(*IpAddress::parse("2001:db8::1"), 80), "::[2001:db8::1]:80");
}

}  // namespace
}  // namespace ulvo::forwarder
