/*
 * Tests the rules that decide which release to trust: version_is_higher for ordering versions,
 * release_asset_refusal for accepting a package address, ReleaseAddresses::routed with
 * parse_stand_ins for swapping an origin, and parse_release_manifest with change_log_lines for
 * reading a feed. A refusal is any non-empty optional, and a broken manifest yields an
 * UpdateReason instead of a Release.
 */
#include <gtest/gtest.h>

#include "commands/updates/release_addresses.hpp"
#include "commands/updates/release_feed.hpp"
#include "commands/updates/update_version.hpp"

namespace ulvo {
namespace {

TEST(UpdateVersion, OrdersBySemanticPrecedenceElseByBytes) {
    struct Case {
        const char* a;
        const char* b;
        bool higher;
    } cases[] = {
        {"1.2.0", "1.1.9", true},
        {"1.10.0", "1.9.0", true},
        {"1.2.0", "1.2.0", false},
        {"1.2.0", "1.2.0-rc.1", true},
        {"1.2.0-rc.2", "1.2.0-rc.10", false},
        {"1.2.0-rc.1", "1.2.0-beta", true},
        {"1.2.0-alpha.1", "1.2.0-alpha", true},
        {"1.2.0+b", "1.2.0+a", true},
        {"2.0.0", "10.0.0", false},
        // Not semantic versions on one side: plain byte order, a prefix first.
        {"1.2", "1.10", true},
        {"1.2.0", "1.2", true},
        {"abc", "abd", false},
        {"01.2.0", "1.2.0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(version_is_higher(c.a, c.b), c.higher) << c.a << " vs " << c.b;
}

TEST(ReleaseAsset, AcceptsOnlyParsedAddressesUnderTheReleaseAssets) {
    const std::string prefix(kReleaseAssetPrefix);
    // An address directly under the prefix with a tag and a file name is accepted.
    EXPECT_EQ(release_asset_refusal(prefix + "v1.2.0/ulvo-player", prefix), std::nullopt);
    const std::string refused[] = {
        prefix,                                                                  // nothing after the prefix
        prefix + "../../../other/repo/releases/download/x",                      // dot segments
        prefix + "v1.2.0/%2e%2e/%2E%2e/x",                                       // percent-encoded dot segments
        prefix + "v1.2.0/./ulvo-player",                                         //
        prefix + "v1.2.0/ulvo-player?x=1",                                       // a query
        prefix + "v1.2.0/ulvo-player#part",                                      // a fragment
        "https://user@github.com/tovrek/UlvoPlayer/releases/download/v1.2.0/x",  // user information
        "https://github.com@evil.example/tovrek/UlvoPlayer/releases/download/v1/x",
        "http://github.com/tovrek/UlvoPlayer/releases/download/v1.2.0/x",    // not HTTPS
        "https://github.com/tovrek/UlvoPlayerX/releases/download/v1.2.0/x",  // another repository
        "https://github.com.evil.example/tovrek/UlvoPlayer/releases/download/v1/x",
        prefix + "v1.2.0\\..\\x",       // backslashes
        prefix + "v1.2.0/ulvo player",  // blanks
    };
    // Each entry above must be refused; which reason is given is not checked.
    for (const auto& address : refused) EXPECT_NE(release_asset_refusal(address, prefix), std::nullopt) << address;
}

TEST(ReleaseAddresses, StandInsReplaceOnlyTheirOrigin) {
    ReleaseAddresses addresses;
    addresses.stand_ins = parse_stand_ins(R"({"https://github.com": "http://127.0.0.1:9/direct/",
                                              "https://gh-proxy.com": "http://127.0.0.1:9/m2", "x": 3})");
    // The origin is swapped for the mapped base, the path follows, and the trailing slash of the
    // base is not doubled.
    EXPECT_EQ(addresses.routed("https://github.com/a/b"), "http://127.0.0.1:9/direct/a/b");
    // Only the leading origin is swapped; the address of the other origin embedded in the path
    // stays as written.
    EXPECT_EQ(addresses.routed("https://gh-proxy.com/https://github.com/a"),
              "http://127.0.0.1:9/m2/https://github.com/a");
    // An origin with no mapping passes through unchanged.
    EXPECT_EQ(addresses.routed("https://example.com/a"), "https://example.com/a");
    // Text that is not JSON gives an empty map rather than an error.
    EXPECT_TRUE(parse_stand_ins("not json").empty());
}

TEST(ReleaseFeed, ReadsTheManifestAndItsNotes) {
    auto parsed = parse_release_manifest(R"({"version": "v1.2.0", "notes": "one\r\n\n  \n  two  \nthree",
        "pub_date": "2026-01-01T00:00:00Z",
        "platforms": {"linux-x86_64": {"url": "https://x/y", "signature": "c2ln"}}})");
    ASSERT_TRUE(std::holds_alternative<Release>(parsed));
    const auto& release = std::get<Release>(parsed);
    // The leading "v" of the feed's version is dropped.
    EXPECT_EQ(release.version, "1.2.0");
    EXPECT_EQ(release.package_address, "https://x/y");
    // CRLF counts as a line break, and empty or blank-only lines are dropped. Other lines keep
    // their inner spaces.
    EXPECT_EQ(change_log_lines(release.notes), (std::vector<std::string>{"one", "  two  ", "three"}));
    EXPECT_TRUE(change_log_lines("").empty());
    // Each of these lacks a usable entry for this platform or is not an object with a version.
    for (const char* broken :
         {"[]", "{}", R"({"version": "1.2.0"})",
          R"({"version": "1.2.0", "platforms": {"darwin-aarch64": {"url": "a", "signature": "b"}}})",
          R"({"version": "1.2.0", "platforms": {"linux-x86_64": {"url": 3, "signature": "b"}}})"})
        EXPECT_TRUE(std::holds_alternative<UpdateReason>(parse_release_manifest(broken))) << broken;
}

}  // namespace
}  // namespace ulvo
