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

// Text answers up to this size stay inside the payload even when the caller takes bodies apart:
// fetching them separately would cost more than it saves.
inline constexpr size_t kInlineTextCap = 64 * 1024;

// Where the exchange gets its client: called once the request is known to be well formed.
using ClientSource = std::function<std::shared_ptr<HttpClient>(ClientKind)>;

// With `options.body_apart`, a binary body (any size) or a text body over kInlineTextCap goes into
// `body_out` instead of the payload, which then says "bodyKind": "binary" or "text" (the text as
// UTF-8) and holds no "bytes" list; a binary payload then never carries one.
ExchangeResult perform_http_request(const std::string& url, const HttpOptions& options, const ClientSource& clients,
                                    CancelSignal* signal, std::string* body_out = nullptr);

// {statusCode, contentType} of the first bytes of a media address; the body is never read. With
// `allowed` set, every address connected on the way must pass it ("private-address" otherwise).
ExchangeResult probe_media(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                           std::optional<uint64_t> timeout_ms, const ClientSource& clients,
                           const AddressRule& allowed = {});

uint64_t request_time_limit(std::optional<uint64_t> timeout_ms);
uint64_t probe_time_limit(std::optional<uint64_t> timeout_ms);

}  // namespace ulvo
