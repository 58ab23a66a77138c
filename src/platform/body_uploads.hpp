// Calls whose content travels as raw request bodies instead of inside a JSON message. A large
// document would otherwise be escaped by the page, carried as one message and parsed again on the
// main thread. The page's bridge takes a ticket through the command handler (which only the
// top frame of an app view can reach), then sends the content in one or more parts, each a
// request from the same view that carries the ticket; the last part completes the call.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace ulvo::platform {

class BodyUploads {
  public:
    static constexpr size_t kMaxOpen = 64;
    static constexpr int64_t kLifetimeUs = 60'000'000;
    // Beyond any document the UI writes; a larger content is refused rather than held in memory.
    static constexpr uint64_t kMaxBytes = 1ull << 30;

    explicit BodyUploads(uint64_t max_bytes = kMaxBytes) : max_bytes_(max_bytes) {}
    uint64_t max_bytes() const { return max_bytes_; }

    struct Complete {
        std::string caller;
        std::shared_ptr<const std::string> body;
    };
    struct Refused {
        std::string reason;
    };
    struct NeedMore {};
    using Outcome = std::variant<Refused, NeedMore, Complete>;

    // A new ticket for the window `caller`; none when the system gives no randomness.
    std::optional<std::string> issue(const std::string& caller, int64_t now_us);
    // Whether a part from `caller` under `ticket` may be read at all: checked before its bytes.
    bool accepts(const std::string& ticket, const std::string& caller, int64_t now_us) const;
    // Adds a part. Any refusal ends the upload: its ticket is no longer good.
    Outcome add_part(const std::string& ticket, const std::string& caller, std::string_view part, bool last,
                     int64_t now_us);

  private:
    struct Upload {
        std::string caller;
        int64_t expires_us;
        std::string received;
    };
    uint64_t max_bytes_;
    std::map<std::string, Upload> open_;
};

}  // namespace ulvo::platform
