/*
 * Turns the five "network.proxy.*" configuration keys into ProxySettings, then derives a proxy
 * address from them. endpoint() takes a host and port out of loosely typed text: blanks, a scheme
 * prefix, trailing slashes and a port written into the host. usable_proxy_url and
 * updater_proxy_url check, in order, that the proxy is enabled, that an endpoint can be read and
 * that no refusal applies. A refusal is logged and gives nullopt, which means a direct connection.
 * Only the updater form adds percent-encoded credentials.
 */
#include "commands/network/proxy_settings.hpp"

#include <string_view>

#include "lib/operational_log.hpp"

namespace ulvo {

namespace {

// Strings as typed; numbers as their decimal text (both "7890" and 7890 work); else empty.
std::string setting_text(const Json& config, const char* key) {
    // A missing key and a value of any other type both give an empty string.
    auto found = config.find(key);
    if (found == config.end()) return {};
    if (found->is_string()) return found->get<std::string>();
    // A number such as 7890 gives "7890"; a float dumps with a '.', which parse_port later
    // rejects.
    if (found->is_number()) return found->dump();
    return {};
}

// Text that is all blanks gives an empty view.
std::string_view trim(std::string_view text) {
    const char* blanks = " \t\r\n\v\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// "proxy.lan//" becomes "proxy.lan".
std::string_view strip_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

// Decimal digits with an optional leading "+", 0..65535.
std::optional<uint16_t> parse_port(std::string_view text) {
    // The limit is checked after each digit, so value never exceeds 655359 and cannot overflow.
    // "+8080" gives 8080; "70000" fails once it reaches 70000.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

void warn(const std::string& line) { operational_log(line); }

// Checks only the character set plus at least one colon, not the structure: "::1" passes,
// "fe80::1%eth0" fails on '%'.
bool is_ipv6_literal(std::string_view inner) {
    if (inner.find(':') == std::string_view::npos) return false;
    for (char c : inner) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// Unreserved characters stay; every other byte becomes %XX in upper-case hex, so "a b@" becomes
// "a%20b%40".
std::string percent_encode_userinfo(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

ProxySettings read_proxy_settings(const Json& config) {
    ProxySettings settings;
    if (!config.is_object()) return settings;
    auto enabled = config.find("network.proxy.enabled");
    // Only a real JSON true enables the proxy; the string "true" leaves it off.
    settings.enabled = enabled != config.end() && enabled->is_boolean() && enabled->get<bool>();
    settings.host = setting_text(config, "network.proxy.host");
    settings.port = setting_text(config, "network.proxy.port");
    settings.username = setting_text(config, "network.proxy.username");
    settings.password = setting_text(config, "network.proxy.password");
    return settings;
}

std::optional<ProxyEndpoint> ProxySettings::endpoint() const {
    std::string_view text = strip_trailing_slashes(trim(host));
    if (auto scheme = text.find("://"); scheme != std::string_view::npos) text.remove_prefix(scheme + 3);
    text = strip_trailing_slashes(text);

    std::string_view host_part = text;
    std::optional<uint16_t> port_in_host;
    auto colon = text.find(':');
    // Only text with exactly one colon is split. An address with more colons, bracketed or not,
    // stays whole as the host and takes its port from the port field alone.
    if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
        host_part = text.substr(0, colon);
        port_in_host = parse_port(text.substr(colon + 1));
    }
    // The port field wins over a port in the host: host "proxy:1080" with port "7890" gives 7890.
    // Port 0 is rejected below.
    std::optional<uint16_t> chosen = parse_port(trim(port));
    if (!chosen) chosen = port_in_host;
    if (host_part.empty() || !chosen || *chosen == 0) return std::nullopt;
    return ProxyEndpoint{std::string(host_part), *chosen};
}

std::optional<std::string> ProxySettings::proxy_url() const {
    auto found = endpoint();
    if (!found) return std::nullopt;
    return "http://" + found->host + ":" + std::to_string(found->port);
}

std::optional<std::string> proxy_url_refusal(const ProxyEndpoint& endpoint) {
    const std::string& host = endpoint.host;
    // Requires a non-empty host, which endpoint() guarantees.
    if (host.front() == '[') {
        // The size check rejects "[]" before the inner text is checked.
        if (host.size() < 3 || host.back() != ']' ||
            !is_ipv6_literal(std::string_view(host).substr(1, host.size() - 2)))
            return "invalid IPv6 address";
        return std::nullopt;
    }
    for (unsigned char c : host) {
        // Rejects controls, space, DEL and URL delimiters; an unbracketed "::1" is refused here
        // because of its ':'.
        bool forbidden = c <= 32 || c == 127 ||
                         std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
        if (forbidden) return "invalid domain character";
    }
    return std::nullopt;
}

std::optional<std::string> usable_proxy_url(const ProxySettings& settings) {
    if (!settings.enabled) return std::nullopt;
    auto found = settings.endpoint();
    if (!found) return std::nullopt;
    if (auto refusal = proxy_url_refusal(*found)) {
        warn("[network] 代理地址无效，按直连处理: " + *refusal);
        return std::nullopt;
    }
    // proxy_url() parses the same fields again and gets the same endpoint.
    return settings.proxy_url();
}

std::optional<std::string> updater_proxy_url(const ProxySettings& settings) {
    if (!settings.enabled) return std::nullopt;
    auto found = settings.endpoint();
    if (!found) return std::nullopt;
    if (auto refusal = proxy_url_refusal(*found)) {
        warn("[network] 更新器代理地址无效，按直连处理: " + *refusal);
        return std::nullopt;
    }
    // Credentials are added only when a username is set; a password without a username is ignored.
    std::string userinfo;
    if (!settings.username.empty()) {
        userinfo = percent_encode_userinfo(settings.username);
        if (!settings.password.empty()) userinfo += ":" + percent_encode_userinfo(settings.password);
        userinfo += "@";
    }
    return "http://" + userinfo + found->host + ":" + std::to_string(found->port);
}

}  // namespace ulvo
