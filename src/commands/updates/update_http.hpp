// One GET of the updater: fixed connect and silence limits, an optional total limit, a cap on the
// body, the body handed over piece by piece.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/updates/update_reason.hpp"

namespace ulvo {

struct UpdateRequest {
    std::string address;
    std::vector<std::string> headers;  // "Name: value"
    std::optional<std::string> proxy;  // an HTTP proxy address, or a direct connection
    std::chrono::seconds connect_timeout{10};
    std::chrono::seconds silence_timeout{30};
    std::chrono::seconds total_timeout{0};  // 0: none
    uint64_t max_body_bytes = 0;
    bool plain_http_allowed = false;  // only for local stand-ins of the release servers
};

struct UpdateResponseHead {
    std::optional<uint64_t> content_length;
};

struct UpdateFetchError {
    enum class Kind { Status, Transport, TooLarge };
    Kind kind;
    UpdateReason reason;
};

// Runs the request on the calling thread. A status outside 200-299 ends it before the body.
// `on_head` runs once before the first piece; `on_piece` runs for every piece received.
std::optional<UpdateFetchError> fetch_for_update(const UpdateRequest& request,
                                                 const std::function<void(const UpdateResponseHead&)>& on_head,
                                                 const std::function<void(std::string_view)>& on_piece);

// The user agent of every updater request.
std::string updater_user_agent();

}  // namespace ulvo
