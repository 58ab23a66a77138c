/*
 * Builds libcurl easy handles configured for one client and caches one set of general, probe and
 * script clients keyed by proxy settings. A change in the settings replaces the whole set under
 * the mutex. Clients already handed out stay alive through their shared_ptr.
 */
#include "commands/network/http_clients.hpp"

#include "commands/network/http_proxy.hpp"

namespace ulvo {

namespace {

constexpr long kGeneralRedirects = 10;
// The probe client follows fewer redirects than the general and script clients.
constexpr long kProbeRedirects = 5;

}  // namespace

CURL* HttpClient::new_handle() const {
    CURL* handle = curl_easy_init();
    if (!handle) return nullptr;
    // NOSIGNAL keeps libcurl from using signals for timeouts, which is required when transfers run
    // on several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // The first URL and every redirect are both limited to http and https, so a redirect cannot
    // switch to another scheme.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, max_redirects_);
    apply_proxy_settings_to_curl(handle, settings_);
    return handle;
}

bool HttpClient::proxied() const { return usable_proxy_url(settings_).has_value(); }

std::shared_ptr<HttpClient> HttpClientCache::get(ClientKind kind, const ProxySettings& settings) {
    std::lock_guard guard(mutex_);
    if (!clients_ || !(clients_->settings == settings)) {
        auto general = std::make_shared<HttpClient>(settings, kGeneralRedirects);
        auto probe = std::make_shared<HttpClient>(settings, kProbeRedirects);
        auto script = std::make_shared<HttpClient>(settings, kGeneralRedirects);
        // If any of the three cannot be built, none is cached and the previous set stays, so the
        // next call tries again.
        if (!general->usable() || !probe->usable() || !script->usable()) return nullptr;
        clients_ = Clients{settings, std::move(general), std::move(probe), std::move(script)};
    }
    switch (kind) {
        case ClientKind::General:
            return clients_->general;
        case ClientKind::Probe:
            return clients_->probe;
        case ClientKind::Script:
            return clients_->script;
    }
    return nullptr;
}

}  // namespace ulvo
