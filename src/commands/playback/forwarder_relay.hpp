// What one relayed request needs from the relay around it, and the two routes a request can
// take: an upstream address ("url") or a local file ("file").
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "commands/diagnostics/diagnostics.hpp"
#include "commands/playback/forwarder_http.hpp"
#include "commands/playback/forwarder_statuses.hpp"
#include "lib/net_target.hpp"
#include "platform/json.hpp"

typedef void CURL;

namespace ulvo::forwarder {

using RecordFn = std::function<void(LogLevel, std::string_view event, const Json& fields)>;

struct RelayConfig {
    std::string token;                        // every request's query must carry it
    std::string origin = "ulvo://localhost";  // the only page origin allowed to read replies
    size_t max_requests = 64;
    std::chrono::milliseconds connect_timeout{15000};
    std::chrono::milliseconds idle_timeout{30000};
    std::chrono::milliseconds head_timeout{10000};  // for the web view's request head
    RecordFn record;
    std::function<void(CURL*)> apply_proxy;  // the user's proxy, or explicitly none
    std::function<bool()> proxy_active;
    Resolver resolve = system_resolve;
    AddressPolicy address_allowed = is_public_ip;
};

// The config's callbacks reach into the host state; once the relay starts shutting down none of
// them runs again, so that a request thread never touches state that is being torn down.
class RelayHooks {
  public:
    explicit RelayHooks(const RelayConfig& config) : config_(config) {}
    void record(LogLevel level, std::string_view event, const Json& fields);
    void apply_proxy(CURL* handle);
    bool proxy_active();
    void close();

  private:
    const RelayConfig& config_;
    std::shared_mutex lock_;
    bool closed_ = false;
};

struct RequestContext {
    const RelayConfig& config;
    RelayHooks& hooks;
    std::atomic<uint64_t>& next_request_id;
    const std::atomic<bool>& stopping;
    UpstreamStatuses& statuses;
};

using Query = std::map<std::string, std::string>;

void relay_url(const RequestContext& context, int fd, const RequestHead& request, const Query& query);
void serve_file(const RequestContext& context, int fd, const RequestHead& request, const std::string& path);

}  // namespace ulvo::forwarder
