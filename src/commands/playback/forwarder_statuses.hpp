// The upstream status of the streams the relay served, by the caller's diagnostic id. The audio
// element reports a refused stream only as "unsupported" (no status at all), so the player asks
// here whether the address answered 401, 403, 404 or 410 and may be refreshed.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace ulvo::forwarder {

// Remembered in place of a status when the relay refused the address itself (public-only mode and
// an address on this machine or the local network): nothing was asked upstream.
inline constexpr int kRefusedAddressStatus = 0;
// Remembered in place of a success when the address answered with a web page: the element only
// says it cannot play it, and the user should read that the source gave a page, not audio.
inline constexpr int kWebPageStatus = 1;

class UpstreamStatuses {
  public:
    explicit UpstreamStatuses(size_t capacity = 256) : capacity_(capacity) {}

    // The latest reply for an id replaces the earlier one; past the capacity the oldest id goes.
    void remember(const std::string& id, int status);
    std::optional<int> lookup(const std::string& id) const;

  private:
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, int> statuses_;
    std::deque<std::string> order_;
};

}  // namespace ulvo::forwarder
