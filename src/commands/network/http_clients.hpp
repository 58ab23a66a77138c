// The bridge's shared HTTP clients: one general client and one for media probes, built for one
// set of proxy settings and rebuilt when any of those values changes.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "commands/network/http_transfer.hpp"
#include "commands/network/proxy_settings.hpp"

namespace ulvo {

// A client: its transfer loop (which keeps the connections), and the proxy and redirect limit
// every handle it gives out is set up with.
class HttpClient {
  public:
    HttpClient(ProxySettings settings, long max_redirects)
        : settings_(std::move(settings)), max_redirects_(max_redirects) {}

    bool usable() const { return loop_.usable(); }
    bool proxied() const;
    const ProxySettings& settings() const { return settings_; }
    long max_redirects() const { return max_redirects_; }

    // A fresh handle set up for this client: proxy, protocols and redirects.
    CURL* new_handle() const;
    TransferOutcome run(CURL* handle, CancelSignal* signal) { return loop_.run(handle, signal); }

  private:
    ProxySettings settings_;
    long max_redirects_;
    TransferLoop loop_;
};

// Script: requests held to public addresses get connections of their own, so that none of them
// ever reuses a connection another request opened to a private address.
enum class ClientKind { General, Probe, Script };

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
        std::shared_ptr<HttpClient> script;
    };
    std::mutex mutex_;
    std::optional<Clients> clients_;
};

}  // namespace ulvo
