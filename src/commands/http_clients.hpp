// The bridge's shared HTTP clients: one general client and one for media probes, built for one
// set of proxy settings and rebuilt when any of those values changes.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "commands/proxy_settings.hpp"

typedef void CURL;
typedef void CURLSH;

namespace ulvo {

// What every transfer of one client shares: its connections, name lookups and TLS sessions,
// and the proxy and redirect limit it was built with.
class HttpClient {
  public:
    HttpClient(ProxySettings settings, long max_redirects);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    bool usable() const { return share_ != nullptr; }
    const ProxySettings& settings() const { return settings_; }
    long max_redirects() const { return max_redirects_; }

    // A fresh handle set up for this client: proxy, protocols, redirects, shared caches.
    CURL* new_handle() const;

  private:
    static void lock(CURL*, int data, int, void* self);
    static void unlock(CURL*, int data, void* self);

    ProxySettings settings_;
    long max_redirects_;
    CURLSH* share_ = nullptr;
    std::mutex locks_[8];
};

enum class ClientKind { General, Probe };

class HttpClientCache {
  public:
    // The client of that kind for these settings: the cached one when the settings are equal in
    // all five values, otherwise both clients are built anew. nullptr when a client cannot be built.
    std::shared_ptr<HttpClient> get(ClientKind kind, const ProxySettings& settings);

  private:
    struct Clients {
        ProxySettings settings;
        std::shared_ptr<HttpClient> general;
        std::shared_ptr<HttpClient> probe;
    };
    std::mutex mutex_;
    std::optional<Clients> clients_;
};

}  // namespace ulvo
