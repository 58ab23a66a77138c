/*
 * Reads the user's proxy settings from a configuration snapshot on each call and applies them to a
 * libcurl handle or to a window's web view. Nothing is cached, so a configuration change reaches
 * the next handle or web view that is set up. For web views whose password arrives only after
 * start-up, a one-shot configuration listener applies the proxy again to every window when the
 * password changes.
 */
#include "commands/network/http_proxy.hpp"

#include <curl/curl.h>

#include <memory>

#include "commands/config/app_config.hpp"
#include "lib/host_state.hpp"

namespace ulvo {

namespace {

const char* const kWebViewDirectHosts[] = {"localhost", "127.0.0.1", "::1", ".local"};

}  // namespace

ProxySettings current_proxy_settings(const HostState& host) { return read_proxy_settings(config_snapshot(host)); }

void apply_proxy_settings_to_curl(CURL* handle, const ProxySettings& settings) {
    auto url = usable_proxy_url(settings);
    if (!url) {
        // The empty text is libcurl's "no proxy at all": it also ignores the environment's.
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
        // Credentials set earlier on the same handle are cleared as well.
        curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, nullptr);
        curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, nullptr);
        return;
    }
    curl_easy_setopt(handle, CURLOPT_PROXY, url->c_str());
    curl_easy_setopt(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    // The bypass list is set only when a proxy is in use, so those local hosts connect directly.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, kProxyBypassList);
    // Without a user name no credentials are sent, even when a password is stored.
    if (settings.username.empty()) {
        curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, nullptr);
        curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, nullptr);
        return;
    }
    curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, settings.username.c_str());
    curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, settings.password.c_str());
    curl_easy_setopt(handle, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
}

void apply_proxy_to_curl(CURL* handle, const HostState& host) {
    apply_proxy_settings_to_curl(handle, current_proxy_settings(host));
}

bool user_proxy_active(const HostState& host) { return current_proxy_settings(host).is_active(); }

// The host state (and the secret store) do not exist yet; the validity test needs no password.
bool user_proxy_active_at_startup() { return read_proxy_settings(config_snapshot_before_host()).is_active(); }

std::optional<platform::WebViewProxy> web_view_proxy(const ProxySettings& settings) {
    // The web view gets a proxy only when updater_proxy_url yields one for these settings.
    if (!updater_proxy_url(settings)) return std::nullopt;
    auto endpoint = settings.endpoint();
    std::string host = endpoint->host;
    // The web view takes an IPv6 host without brackets: "[::1]" becomes "::1".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    platform::WebViewProxy proxy{host, endpoint->port, {}, {}, {}};
    if (!settings.username.empty()) {
        proxy.username = settings.username;
        proxy.password = settings.password;
    }
    // Local hosts bypass the proxy in the web view as they do for libcurl handles.
    for (const char* direct : kWebViewDirectHosts) proxy.excluded_hosts.emplace_back(direct);
    return proxy;
}

void give_web_views_a_late_proxy_password(HostState& host) {
    // Once the secrets are loaded, the proxy given at start-up already carries the password and no
    // listener is needed.
    if (secrets_loaded(host)) return;
    // Registered before the check's answer can change: the secrets' broadcast is delivered later
    // on the main thread, so it cannot slip between the two.
    auto id = std::make_shared<std::optional<platform::ListenerId>>();
    *id = listen_config_updates(host, [&host, id](const Json& patch) {
        // The emptied id makes any later delivery do nothing, so the web views get the proxy again
        // only once.
        if (!id->has_value() || !patch.contains("network.proxy.password")) return;
        // Copied before the reset because unlisten still needs it.
        const auto listener = **id;
        id->reset();
        for (const auto& label : host.shell().window_labels()) apply_proxy_to_web_view(host, label);
        host.shell().unlisten(listener);
    });
}

std::optional<std::string> apply_proxy_to_web_view(HostState& host, const std::string& label) {
    platform::Window* window = host.shell().window(label);
    if (!window) return "window not found: " + label;
    return window->set_network_proxy(web_view_proxy(current_proxy_settings(host)));
}

std::vector<CommandRow> http_proxy_commands() { return {}; }

}  // namespace ulvo
