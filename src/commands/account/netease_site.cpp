/*
 * Describes the service's site: its fixed origin and login domains, a variant for automation, and
 * checks on addresses, cookie keys and API paths that all rest on host_within's suffix match.
 * effective_netease_site starts from netease_site. Only under automation, with a valid https value
 * in the environment variable, it swaps the origin and adds that host to the domains, so allows
 * and owns_cookie_domain accept it too. The file also builds the escaped failure page and sizes
 * the login window from the monitor.
 */
#include "commands/account/netease_site.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "lib/net_target.hpp"

namespace ulvo {

namespace {

constexpr const char* kOrigin = "https://music.163.com";
constexpr const char* kStandInEnv = "ULVO_AUTOMATION_NETEASE_ORIGIN";

std::string lower_ascii(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Case and trailing dots are ignored, and a subdomain must match on a label boundary:
// "b.example.com" is within "example.com" but "myexample.com" is not, since only ".example.com"
// counts as a suffix.
bool host_within(std::string host, const std::string& domain) {
    host = lower_ascii(std::move(host));
    while (!host.empty() && host.back() == '.') host.pop_back();
    if (host.empty()) return false;
    return host == domain || (host.size() > domain.size() && host.ends_with("." + domain));
}

}  // namespace

NeteaseSite netease_site() {
    // The service's own three, then the partner sites whose accounts can sign in to it.
    return {kOrigin, {"163.com", "126.net", "netease.com", "qq.com", "weibo.com", "weibo.cn", "alipay.com"}};
}

NeteaseSite effective_netease_site(bool under_automation) {
    NeteaseSite site = netease_site();
    const char* stand_in = under_automation ? std::getenv(kStandInEnv) : nullptr;
    if (!stand_in) return site;
    auto target = forwarder::parse_target(stand_in);
    if (!target || target->scheme != "https" || target->host.empty()) return site;
    site.origin = "https://" + target->host + ":" + std::to_string(target->port);
    site.domains.push_back(lower_ascii(target->host));
    return site;
}

bool NeteaseSite::allows(const std::string& address) const {
    auto target = forwarder::parse_target(address);
    if (!target || target->scheme != "https" || target->has_credentials) return false;
    return std::ranges::any_of(domains, [&](const std::string& domain) { return host_within(target->host, domain); });
}

bool NeteaseSite::owns_cookie_domain(const std::string& domain) const {
    return std::ranges::any_of(domains, [&](const std::string& own) { return host_within(domain, own); });
}

std::optional<std::string> NeteaseSite::resolve_path(const std::string& path) const {
    // Only a path on the origin itself is taken: empty, relative, protocol-relative ("//host") and
    // backslash paths are refused before resolving. The resolved address must still be https,
    // same-origin and without credentials.
    if (path.empty() || path.front() != '/' || path.starts_with("//") || path.find('\\') != std::string::npos)
        return std::nullopt;
    auto base = forwarder::parse_target(origin);
    if (!base) return std::nullopt;
    auto resolved = forwarder::resolve_location(*base, path);
    if (!resolved || resolved->scheme != "https" || !forwarder::same_origin(*resolved, *base) ||
        resolved->has_credentials)
        return std::nullopt;
    return resolved->url;
}

namespace {

std::string html_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

std::string login_failure_page(const std::string& address) {
    const auto target = forwarder::parse_target(address);
    // An address that does not parse is shown whole in the host line, escaped the same way.
    const std::string host = html_escaped(target ? target->host : address);
    return "<!doctype html><html lang=\"zh-CN\"><meta charset=\"utf-8\"><title>无法打开登录页</title>"
           "<style>body{margin:0;height:100vh;display:flex;flex-direction:column;align-items:center;"
           "justify-content:center;gap:12px;font-family:system-ui,sans-serif;color:#333;text-align:center}"
           "h1{font-size:20px;margin:0}p{margin:0}.host{color:#888;font-size:13px}"
           "a{margin-top:8px;padding:8px 28px;border-radius:6px;background:#e33d3d;color:#fff;"
           "text-decoration:none}</style>"
           "<h1>无法打开网易云音乐登录页</h1><p>网络连接失败，请检查网络后重试。</p>"
           "<p class=\"host\">" +
           host + "</p><a id=\"retry\" href=\"" + html_escaped(address) + "\">重试</a></html>";
}

platform::Size login_window_size(const std::optional<platform::Monitor>& monitor) {
    // A missing monitor or a non-positive scale gives the largest size.
    if (!monitor || monitor->scale_factor <= 0) return {1000, 720};
    const double scale = monitor->scale_factor;
    // Work area in logical pixels less a margin, then clamped. Example: a 2560x1400 work area at
    // scale 2 gives 1280-48=1232, clamped to 1000, and 700-64=636, which is kept.
    const int width = int(std::lround(monitor->work_size.width / scale)) - 48;
    const int height = int(std::lround(monitor->work_size.height / scale)) - 64;
    return {std::clamp(width, 480, 1000), std::clamp(height, 420, 720)};
}

}  // namespace ulvo
