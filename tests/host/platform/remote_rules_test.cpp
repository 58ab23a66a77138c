// A remote window's page reaches no address on this machine or the local network, by any kind of
// load; under automation the one origin a test serves its site from stays reachable. WebKit's rule
// expressions are a subset of ECMAScript's, so std::regex reads them as WebKit does.
#include "platform/linux/remote_rules.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/json.hpp"

namespace ulvo::platform::linux_gtk {
namespace {

struct Rule {
    std::regex filter;
    bool blocks;
};

std::vector<Rule> rules_of(const std::optional<std::string>& stand_in) {
    std::vector<Rule> rules;
    for (const auto& rule : Json::parse(remote_view_rules(stand_in))) {
        const auto& trigger = rule.at("trigger");
        // Every kind of load of every frame: a rule narrowed to some would leave the others open.
        EXPECT_EQ(trigger.size(), 1u) << trigger.dump();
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

TEST(RemoteViewRules, RefuseThisMachineAndTheLocalNetwork) {
    const auto rules = rules_of(std::nullopt);
    struct Case {
        const char* url;
        bool blocked;
    } const cases[] = {
        {"http://127.0.0.1:8080/pixel.gif", true},
        {"https://u:p@127.0.0.1/", true},
        {"http://localhost:631/", true},
        {"http://[::1]:80/", true},
        {"http://10.77.0.1/", true},
        {"http://192.168.1.1/", true},
        {"http://169.254.169.254/latest", true},
        {"ws://127.0.0.1:9/socket", true},
        {"https://music.163.com/#/login", false},
        {"https://s1.music.126.net/style/web2/img/a.png", false},
        {"http://1.127.0.0.1.example.com/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(blocks(rules, c.url), c.blocked) << c.url;
}

TEST(RemoteViewRules, AStandInSiteIsReachableUnderItsOwnOriginOnly) {
    const auto rules = rules_of(std::string("https://127.0.0.1:4443"));
    EXPECT_FALSE(blocks(rules, "https://127.0.0.1:4443/#/login"));
    EXPECT_TRUE(blocks(rules, "http://127.0.0.1:4443/"));
    EXPECT_TRUE(blocks(rules, "https://127.0.0.1:44430/"));
    EXPECT_TRUE(blocks(rules, "https://127.0.0.1:8080/"));
    EXPECT_TRUE(blocks(rules, "http://localhost:4443/"));

    // An origin that is not plain could widen the pattern: it is not let through at all.
    for (const char* origin : {"https://127.0.0.1:4443/.*", "https://127.0.0.1:44(3|4)", "file:///x"})
        EXPECT_EQ(rules_of(std::string(origin)).size(), rules_of(std::nullopt).size()) << origin;
}

}  // namespace
}  // namespace ulvo::platform::linux_gtk
