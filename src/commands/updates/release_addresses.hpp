// Where releases are published: the feed, the release assets, the mirrors in front of them, and
// the check that a package address names one of our release assets.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvo {

inline constexpr std::string_view kCodeHost = "github.com";
inline constexpr std::string_view kFeedAddress =
    "https://github.com/tovrek/UlvoPlayer/releases/latest/download/latest.json";
inline constexpr std::string_view kReleaseAssetPrefix = "https://github.com/tovrek/UlvoPlayer/releases/download/";

struct ReleaseAddresses {
    std::string feed = std::string(kFeedAddress);
    std::string asset_prefix = std::string(kReleaseAssetPrefix);
    // Mirror prefixes in order, then the empty prefix (the direct address).
    std::vector<std::string> candidates = {"https://cdn.gh-proxy.com/", "https://gh-proxy.com/",
                                           "https://hk.gh-proxy.com/", ""};
    // Whole-app tests stand a local server in for these origins ("https://host" -> base address).
    std::map<std::string, std::string> stand_ins;

    // The address a request really goes to: a stand-in's base plus the rest, or unchanged.
    std::string routed(const std::string& address) const;
};

// Why a package address is not one of our release assets, or nullopt when it is. The address is
// parsed, not compared as text: user information, a query, a fragment, backslashes and dot
// segments (also percent-encoded) are refused, so a mirror that normalises the path cannot be
// led outside the release assets.
std::optional<std::string> release_asset_refusal(std::string_view address, std::string_view asset_prefix);

// "Stand-ins" from the JSON object text that whole-app tests give; empty when it is not one.
std::map<std::string, std::string> parse_stand_ins(std::string_view json_text);

}  // namespace ulvo
