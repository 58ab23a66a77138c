// One directory request with a client of its own: no redirects, bounded times and body, and the
// user's proxy (or none at all).
#pragma once

#include <cstdint>
#include <string>

#include "commands/network/http_proxy.hpp"
#include "lib/command.hpp"

namespace ulvo {

inline constexpr uint64_t kRadioBodyLimit = 1024 * 1024;

struct RadioFetch {
    std::string url;
    uint64_t timeout_ms = 0;  // clamped to 500..8000
    ProxySettings proxy;
    std::string user_agent;
};

// {statusCode, headers, body}, or one of the command's error texts.
CommandResult fetch_radio_json(const RadioFetch& request);

std::string radio_user_agent();

}  // namespace ulvo
