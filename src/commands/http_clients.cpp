/*
 * Builds libcurl clients whose transfers share name lookups, TLS sessions and connections through
 * one share handle guarded by eight mutexes. HttpClientCache keeps a general and a probe client
 * for one set of proxy settings and rebuilds both together when the settings differ, so the pair
 * always matches one configuration. Each handle from new_handle carries its client's share,
 * protocol limits and redirect cap.
 */
#include "commands/http_clients.hpp"

#include <curl/curl.h>

#include "commands/http_proxy.hpp"

namespace ulvo {

namespace {

constexpr long kGeneralRedirects = 10;
constexpr long kProbeRedirects = 5;

}  // namespace

HttpClient::HttpClient(ProxySettings settings, long max_redirects)
    : settings_(std::move(settings)), max_redirects_(max_redirects), share_(curl_share_init()) {
    // Without a share handle, usable() is false and the cache refuses this client.
    if (!share_) return;
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &HttpClient::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &HttpClient::unlock);
    for (auto data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_CONNECT}) {
        // A partly configured share is dropped whole, so usable() turns false.
        if (curl_share_setopt(share_, CURLSHOPT_SHARE, data) != CURLSHE_OK) {
            curl_share_cleanup(share_);
            share_ = nullptr;
            return;
        }
    }
}

HttpClient::~HttpClient() {
    if (share_) curl_share_cleanup(share_);
}

void HttpClient::lock(CURL*, int data, int, void* self) {
    // Each lock id libcurl passes is mapped onto one of the eight mutexes by its value modulo 8.
    static_cast<HttpClient*>(self)->locks_[static_cast<size_t>(data) % 8].lock();
}

void HttpClient::unlock(CURL*, int data, void* self) {
    static_cast<HttpClient*>(self)->locks_[static_cast<size_t>(data) % 8].unlock();
}

CURL* HttpClient::new_handle() const {
    CURL* handle = curl_easy_init();
    if (!handle) return nullptr;
    curl_easy_setopt(handle, CURLOPT_SHARE, share_);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Only http and https are allowed, for the first address and for every redirect target.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, max_redirects_);
    apply_proxy_settings_to_curl(handle, settings_);
    return handle;
}

std::shared_ptr<HttpClient> HttpClientCache::get(ClientKind kind, const ProxySettings& settings) {
    std::lock_guard guard(mutex_);
    if (!clients_ || !(clients_->settings == settings)) {
        auto general = std::make_shared<HttpClient>(settings, kGeneralRedirects);
        auto probe = std::make_shared<HttpClient>(settings, kProbeRedirects);
        // On failure nullptr is returned and the previously cached pair stays in place.
        if (!general->usable() || !probe->usable()) return nullptr;
        clients_ = Clients{settings, std::move(general), std::move(probe)};
    }
    return kind == ClientKind::General ? clients_->general : clients_->probe;
}

}  // namespace ulvo
