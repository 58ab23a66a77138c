// A child frame's rules refuse every address the relay's own table counts as not public, and no
// public one. WebKit's rule expressions are a subset of ECMAScript's, so std::regex reads them
// as WebKit does.
#include "platform/linux/frame_rules.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "lib/special_addresses.hpp"
#include "platform/json.hpp"

namespace ulvo::platform::linux_gtk {
namespace {

struct Rule {
    std::regex filter;
    bool blocks;
};

// The rules that apply to a theme's background page (a child frame of an app page, with a web
// address), in their order.
std::vector<Rule> frame_rules(const std::optional<std::string>& public_stand_in) {
    std::vector<Rule> rules;
    for (const auto& rule : Json::parse(child_frame_rules(public_stand_in))) {
        const auto& trigger = rule.at("trigger");
        if (trigger.contains("if-frame-url")) continue;  // the pack's own inline page only
        rules.push_back({std::regex(trigger.at("url-filter").get<std::string>()),
                         rule.at("action").at("type").get<std::string>() == "block"});
    }
    return rules;
}

bool blocks(const std::vector<Rule>& rules, const std::string& url) {
    bool blocked = false;
    for (const auto& rule : rules)
        if (std::regex_search(url, rule.filter)) blocked = rule.blocks;
    return blocked;
}

bool is_public(const std::string& address) {
    uint8_t bytes[4];
    EXPECT_EQ(inet_pton(AF_INET, address.c_str(), bytes), 1) << address;
    return forwarder::ipv4_is_public(bytes);
}

TEST(FrameRules, RefuseEveryAddressTheAddressTableRefuses) {
    const auto rules = frame_rules(std::nullopt);
    // The edges of each refused block, and their public neighbours.
    std::vector<std::string> addresses;
    for (const auto& block : forwarder::ipv4_local_blocks()) {
        uint32_t start = uint32_t(block.start[0]) << 24 | uint32_t(block.start[1]) << 16 |
                         uint32_t(block.start[2]) << 8 | block.start[3];
        const uint32_t size = block.length == 0 ? 0 : uint32_t(1) << (32 - block.length);
        for (uint32_t value : {start - 1, start, start + size / 2, start + size - 1, start + size}) {
            in_addr raw{htonl(value)};
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &raw, text, sizeof text);
            addresses.push_back(text);
        }
    }
    for (const auto& address : addresses) {
        for (const std::string& form :
             {"http://" + address + "/", "https://x:y@" + address + ":8443/a", "ws://" + address + ":9/s"}) {
            if (!is_public(address)) {
                EXPECT_TRUE(blocks(rules, form)) << form;
            } else if (address != "192.0.0.9" && address != "192.0.0.10") {  // public inside a refused block
                EXPECT_FALSE(blocks(rules, form)) << form;
            }
        }
    }
}

TEST(FrameRules, RefuseLocalNamesAndIpv6AndLeaveNamesAlone) {
    const auto rules = frame_rules(std::nullopt);
    struct Case {
        const char* url;
        bool blocked;
    } const cases[] = {
        {"http://198.18.0.1/report", true},
        {"https://198.19.255.254/", true},
        {"http://198.20.0.1/", false},
        {"http://localhost:8080/", true},
        {"http://a.localhost./", true},
        {"http://[::1]:80/", true},
        {"http://[fd00::77]/", true},
        {"http://example.com/", false},
        {"http://1.127.0.0.1.example.com/", false},
        {"http://100.128.0.1/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(blocks(rules, c.url), c.blocked) << c.url;
}

TEST(FrameRules, APublicStandInIsReachableOnlyUnderItsOwnAddress) {
    const auto rules = frame_rules(std::string("127.0.0.2"));
    EXPECT_FALSE(blocks(rules, "http://127.0.0.2:9000/bg"));
    EXPECT_TRUE(blocks(rules, "http://127.0.0.1:9000/bg"));
    EXPECT_TRUE(blocks(rules, "http://127.0.0.20:9000/bg"));
}

}  // namespace
}  // namespace ulvo::platform::linux_gtk
