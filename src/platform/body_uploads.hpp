// Calls whose content travels as raw request bodies instead of inside a JSON message. A large
// document would otherwise be escaped by the page, carried as one message and parsed again on the
// main thread. The page's bridge opens the call through the command handler (which only the top
// frame of an app view can reach): the command's name and arguments, answered with a ticket.
// The content then comes in numbered parts, each a request from the same view that carries the
// ticket; parts may arrive in any order, and the call runs once all have arrived.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json.hpp"

namespace ulvo::platform {

class BodyUploads {
  public:
    static constexpr size_t kMaxOpen = 64;
    static constexpr size_t kMaxParts = 4096;
    static constexpr int64_t kLifetimeUs = 60'000'000;
    // Beyond any document the UI writes; a larger content is refused rather than held in memory.
    static constexpr uint64_t kMaxBytes = 1ull << 30;

    explicit BodyUploads(uint64_t max_bytes = kMaxBytes) : max_bytes_(max_bytes) {}
    uint64_t max_bytes() const { return max_bytes_; }

    struct Complete {
        std::string caller;
        std::string name;
        Json args;
        std::shared_ptr<const std::string> body;
    };
    struct Refused {
        std::string reason;
    };
    struct NeedMore {};
    using Outcome = std::variant<Refused, NeedMore, Complete>;

    // A part's number as its request states it: "<index>/<count>", both decimal, nothing else.
    static std::optional<std::pair<size_t, size_t>> parse_part(std::string_view text);

    // Opens a call for the window `caller`; its ticket, or none when the system gives no randomness.
    std::optional<std::string> open(const std::string& caller, std::string name, Json args, int64_t now_us);
    // Whether a part from `caller` under `ticket` may be read at all: checked before its bytes.
    // A ticket shown too late is spent; one shown by another window is refused and stays good for
    // the window that opened the call, which no other window can stop.
    bool admit(const std::string& ticket, const std::string& caller, int64_t now_us);
    // Adds part `index` of `count`. A refusal of the calling window's own part ends the upload: its
    // ticket is no longer good.
    Outcome add_part(const std::string& ticket, const std::string& caller, size_t index, size_t count, std::string part,
                     int64_t now_us);

  private:
    struct Upload {
        std::string caller;
        std::string name;
        Json args;
        int64_t expires_us;
        std::vector<std::optional<std::string>> parts;
        size_t received = 0;
        uint64_t bytes = 0;
    };
    uint64_t max_bytes_;
    std::map<std::string, Upload> open_;
};

}  // namespace ulvo::platform
