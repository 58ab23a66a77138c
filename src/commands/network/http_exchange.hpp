// One bridged HTTP exchange, from options to the payload the UI receives, and the media probe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "commands/network/http_clients.hpp"
#include "commands/network/http_options.hpp"
#include "platform/json.hpp"

namespace ulvo {

class CancelSignal;

inline constexpr size_t kBodyCap = 4194304;
inline constexpr uint64_t kDefaultTimeoutMs = 15000;
inline constexpr uint64_t kMaxTimeoutMs = 30000;
inline constexpr uint64_t kProbeTimeoutMs = 12000;

// Either the payload {statusCode, headers, body, bytes?} or an error code.
using ExchangeResult = std::variant<Json, std::string>;

// Where the exchange gets its client: called once the request is known to be well formed.
using ClientSource = std::function<std::shared_ptr<HttpClient>(ClientKind)>;

ExchangeResult perform_http_request(const std::string& url, const HttpOptions& options, const ClientSource& clients,
                                    CancelSignal* signal);

// {statusCode, contentType} of the first bytes of a media address; the body is never read.
ExchangeResult probe_media(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                           std::optional<uint64_t> timeout_ms, const ClientSource& clients);

uint64_t request_time_limit(std::optional<uint64_t> timeout_ms);
uint64_t probe_time_limit(std::optional<uint64_t> timeout_ms);

}  // namespace ulvo
