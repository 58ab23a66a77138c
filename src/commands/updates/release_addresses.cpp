/*
 * Decides where update requests go and which package addresses are acceptable. `routed` swaps a
 * mapped origin for its base, `release_asset_refusal` parses a package address before comparing it
 * with the asset prefix, and `parse_stand_ins` builds the origin map. Map keys and `origin_of`
 * both use the lowercase origin, and bases lose their trailing slashes, so `routed` can append the
 * rest of the address directly.
 */
#include "commands/updates/release_addresses.hpp"

#include <cctype>

#include "platform/json.hpp"

namespace ulvo {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned char cast keeps bytes above 0x7f from reaching std::tolower as negative values.
    for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "." and ".." also when written with %2e.
bool is_dot_segment(std::string_view segment) {
    std::string decoded;
    for (size_t i = 0; i < segment.size(); ++i) {
        // Only %2e in either case is decoded, so "%2E%2e" becomes ".." and is refused, while
        // "%2e%2e%2e" becomes "..." and is not.
        if (segment[i] == '%' && i + 2 < segment.size() && lower(segment.substr(i + 1, 2)) == "2e") {
            decoded += '.';
            i += 2;
        } else {
            decoded += segment[i];
        }
    }
    return decoded == "." || decoded == "..";
}

std::string origin_of(std::string_view address) {
    const size_t scheme_end = address.find("://");
    if (scheme_end == std::string_view::npos) return {};
    const size_t path_start = address.find('/', scheme_end + 3);
    return lower(address.substr(0, path_start));
}

}  // namespace

std::string ReleaseAddresses::routed(const std::string& address) const {
    if (stand_ins.empty()) return address;
    const std::string origin = origin_of(address);
    auto found = stand_ins.find(origin);
    if (found == stand_ins.end()) return address;
    return found->second + address.substr(origin.size());
}

std::optional<std::string> release_asset_refusal(std::string_view address, std::string_view asset_prefix) {
    constexpr std::string_view kRefused = "not a release asset";
    for (char c : address)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\') return std::string(kRefused);
    if (address.find('?') != std::string_view::npos) return "a query is not allowed";
    if (address.find('#') != std::string_view::npos) return "a fragment is not allowed";
    const size_t scheme_end = address.find("://");
    if (scheme_end == std::string_view::npos || lower(address.substr(0, scheme_end)) != "https")
        return std::string(kRefused);
    const size_t path_start = address.find('/', scheme_end + 3);
    if (path_start == std::string_view::npos) return std::string(kRefused);
    const std::string_view authority = address.substr(scheme_end + 3, path_start - scheme_end - 3);
    if (authority.find('@') != std::string_view::npos) return "user information is not allowed";
    std::string_view path = address.substr(path_start + 1);
    // Each slash-separated segment is checked, the last one included.
    while (true) {
        const size_t slash = path.find('/');
        if (is_dot_segment(path.substr(0, slash))) return "dot segments are not allowed";
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    // The address must start with the prefix and be longer than it, so the bare prefix names no
    // asset.
    if (address.size() <= asset_prefix.size() || address.substr(0, asset_prefix.size()) != asset_prefix)
        return std::string(kRefused);
    return std::nullopt;
}

std::map<std::string, std::string> parse_stand_ins(std::string_view json_text) {
    std::map<std::string, std::string> stand_ins;
    auto json = Json::parse(json_text, nullptr, false);
    if (!json.is_object()) return stand_ins;
    for (const auto& [origin, base] : json.items()) {
        if (!base.is_string()) continue;
        std::string target = base.get<std::string>();
        while (!target.empty() && target.back() == '/') target.pop_back();
        // A later key that lowercases to the same origin replaces an earlier one; values that are
        // not strings were skipped above.
        stand_ins[lower(origin)] = target;
    }
    return stand_ins;
}

}  // namespace ulvo
