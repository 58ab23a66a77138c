// Answers whose content goes back to the page as raw bytes instead of inside the JSON reply. A
// large answer (an HTTP body a source script asked for as bytes, or a long text) would otherwise be
// written out as JSON, parsed on the page's thread and copied again on its way to a worker. The
// host holds the content under a ticket named in the reply; the page that made the call fetches it
// once as an ArrayBuffer: from the answer socket (see linux/answer_socket.hpp), or from the app
// scheme (GET ulvo://localhost/__answer with the ticket). Both take from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ulvo::platform {

class AnswerBodies {
  public:
    static constexpr size_t kMaxHeld = 512;
    static constexpr int64_t kLifetimeUs = 60'000'000;
    // Every request in flight at the host answering at its body cap at once fits well below this.
    static constexpr uint64_t kMaxBytes = 1ull << 30;

    explicit AnswerBodies(uint64_t max_bytes = kMaxBytes) : max_bytes_(max_bytes) {}

    // Holds `body` for the window `caller`; its ticket, or none when it does not fit (or the
    // system gives no randomness).
    std::optional<std::string> hold(const std::string& caller, std::shared_ptr<const std::string> body, int64_t now_us);
    // The body once, for the window it is held for; shown by another window, nothing is given and
    // the ticket stays good for its own.
    std::shared_ptr<const std::string> take(const std::string& ticket, const std::string& caller, int64_t now_us);
    // The body once, whoever shows the ticket: for the answer socket, which cannot tell the app's
    // windows apart. The ticket went to the calling window only and cannot be guessed.
    std::shared_ptr<const std::string> take_shown(const std::string& ticket, int64_t now_us);
    uint64_t held_bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }

  private:
    struct Held {
        std::string caller;
        std::shared_ptr<const std::string> body;
        int64_t expires_us;
    };
    void drop_expired(int64_t now_us);
    void drop(std::map<std::string, Held>::iterator held);

    mutable std::mutex mutex_;
    uint64_t max_bytes_;
    uint64_t bytes_ = 0;
    std::map<std::string, Held> held_;
};

}  // namespace ulvo::platform
