// One call to the outside service's API with the headers a browser on its site would send.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

typedef void CURL;

namespace ulvo {

struct ServiceCall {
    std::string origin;  // the service's web origin
    std::string method;  // "GET" or "POST"
    std::string url;     // already resolved against the origin
    std::optional<std::string> body;
    std::string cookie;  // the Cookie header's value; empty: none
    // Whether a redirect may be followed to this address (the service's own https origins); an
    // answer leading anywhere else ends the call. Empty: every HTTP(S) address.
    std::function<bool(const std::string& address)> may_follow;
};

struct ServiceAnswer {
    uint16_t status = 0;
    std::string body;
};

inline constexpr uint64_t kServiceTimeoutMs = 8000;
inline constexpr long kServiceMaxRedirects = 10;
// Far above any answer of the service's API; a body beyond it is refused, not cut.
inline constexpr size_t kServiceBodyCap = 32 * 1024 * 1024;
inline constexpr const char* kServiceRedirectRefused = "redirect outside the service";

// Sends the call. Redirects are followed (at most 10, only where `may_follow` allows); the session's cookies go only to
// the service's own origin: once a redirect leaves it, no later request of the chain carries them. `setup` adds the
// proxy and trust settings to each request's handle. Blocks the calling thread.
std::variant<ServiceAnswer, std::string> send_service_call(const ServiceCall& call,
                                                           const std::function<void(CURL*)>& setup);

}  // namespace ulvo
