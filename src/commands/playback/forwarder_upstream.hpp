// One upstream exchange of the relay through libcurl: a single GET (redirects are left to the
// caller, which re-checks every hop), whose reply head and body are handed to a sink as they
// arrive. The sink's blocking writes to the web view hold the transfer back, so a slow reader
// slows the upstream instead of filling memory.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/playback/forwarder_query.hpp"
#include "lib/net_target.hpp"

typedef void CURL;

namespace ulvo::forwarder {

// Upstream reads of at most this much go straight to the web view's socket.
inline constexpr long kRelayChunkBytes = 64 * 1024;

struct UpstreamReply {
    long status = 0;
    HeaderList headers;  // in the order the upstream sent them
    std::optional<uint64_t> content_length;
};

class ReplySink {
  public:
    virtual ~ReplySink() = default;
    // false ends the exchange quietly (no body wanted, or the web view is gone).
    virtual bool on_reply(const UpstreamReply& reply) = 0;
    virtual bool on_data(const char* data, size_t size) = 0;
};

struct HopSettings {
    const TargetUrl* target = nullptr;
    const std::vector<std::string>* header_lines = nullptr;
    std::optional<IpAddress> pinned;
    const AddressPolicy* connected_check = nullptr;  // the peer actually connected to must pass it
    std::function<void(CURL*)> apply_proxy;
    std::chrono::milliseconds connect_timeout{15000};
    std::chrono::milliseconds idle_timeout{30000};  // waiting for the head, or for more body
    const std::atomic<bool>* stopping = nullptr;
};

struct UpstreamFailure {
    std::string text;
    bool timeout = false, connect = false, body = false, decode = false, redirect = false;
};

struct HopOutcome {
    enum class Kind { ClientBuildFailed, Failed, RefusedAddress, Redirect, Streamed };
    Kind kind = Kind::Failed;
    std::string client_error;                    // ClientBuildFailed
    UpstreamFailure failure;                     // Failed
    std::string location;                        // Redirect: the Location header as sent
    bool completed = false;                      // Streamed: the body ended normally
    bool stopped = false;                        // Streamed: the sink or the relay's shutdown ended it
    std::optional<std::string> read_error_kind;  // Streamed: reading the body failed
};

HopOutcome fetch_hop(const HopSettings& settings, ReplySink& sink);

// The content length a reply head declares for its body, if any.
std::optional<uint64_t> declared_length(const HeaderList& headers);

inline bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace ulvo::forwarder
