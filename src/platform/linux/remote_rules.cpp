#include "platform/linux/remote_rules.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/json.hpp"
#include "platform/linux/frame_rules.hpp"

namespace ulvo::platform::linux_gtk {

namespace {

constexpr const char* kRuleListId = "remote-view-reach";

// "https://host[:port]" with a host of letters, digits, dots and dashes: all a rule needs to
// match it exactly, with no other pattern character in it.
bool is_plain_origin(const std::string& origin) {
    const size_t host = origin.starts_with("https://") ? 8 : origin.starts_with("http://") ? 7 : 0;
    if (host == 0 || host == origin.size()) return false;
    const size_t colon = origin.find(':', host);
    const auto host_end = origin.begin() + static_cast<std::ptrdiff_t>(std::min(colon, origin.size()));
    const bool host_ok = std::all_of(origin.begin() + static_cast<std::ptrdiff_t>(host), host_end, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
    });
    const bool port_ok =
        colon == std::string::npos || (colon + 1 < origin.size() && std::all_of(host_end + 1, origin.end(), [](char c) {
                                           return std::isdigit(static_cast<unsigned char>(c));
                                       }));
    return host_ok && port_ok;
}

std::string escaped_dots(const std::string& text) {
    std::string out;
    // Only dots need escaping, since a plain origin holds no other pattern character.
    for (char c : text) out += c == '.' ? std::string("\\.") : std::string(1, c);
    return out;
}

}  // namespace

std::string remote_view_rules(const std::optional<std::string>& stand_in_origin) {
    Json rules = Json::array();
    for (const std::string scheme : {"https?", "wss?"})
        for (const auto& host : local_hosts())
            rules.push_back({{"trigger", {{"url-filter", "^" + scheme + "://([^/@]*@)?" + host}}},
                             {"action", {{"type", "block"}}}});
    if (stand_in_origin && is_plain_origin(*stand_in_origin))
        rules.push_back({{"trigger", {{"url-filter", "^" + escaped_dots(*stand_in_origin) + "/"}}},
                         {"action", {{"type", "ignore-previous-rules"}}}});
    return rules.dump();
}

void compile_remote_view_rules(const std::string& store_folder, const std::optional<std::string>& stand_in_origin,
                               RemoteRulesReady ready) {
    compile_rule_list(store_folder, kRuleListId, remote_view_rules(stand_in_origin), std::move(ready));
}

}  // namespace ulvo::platform::linux_gtk
