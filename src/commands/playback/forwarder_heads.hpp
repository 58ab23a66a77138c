// Connections whose request head has not fully arrived. The listener reads them without blocking,
// each under one deadline for the whole head, so that a caller who has not yet shown the token
// holds no request thread: a trickle of one byte every few seconds cannot keep relayed streams out.
#pragma once

#include <poll.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "commands/playback/forwarder_http.hpp"

namespace ulvo::forwarder {

class PendingHeads {
  public:
    using Clock = std::chrono::steady_clock;
    // Called once per connection that leaves the set: with its head, or with why it has none
    // (Closed also for a head that missed its deadline or a connection pushed out by newer ones).
    using Done = std::function<void(int fd, std::variant<RequestHead, HeadError> head)>;

    PendingHeads(size_t limit, std::chrono::milliseconds deadline) : limit_(limit), deadline_(deadline) {}
    ~PendingHeads();
    PendingHeads(const PendingHeads&) = delete;
    PendingHeads& operator=(const PendingHeads&) = delete;

    // Takes a freshly accepted connection; when the set is full the oldest one gives way.
    void add(int fd, const Done& done);
    // Appends one entry per connection, in the set's order.
    void watch(std::vector<pollfd>& watched) const;
    // Milliseconds until the nearest deadline, or -1 with nothing waiting.
    int timeout_ms(Clock::time_point now) const;
    // Reads what poll reported (the entries from `first` on, as appended by watch) and ends the
    // connections that are complete, broken or late.
    void service(const std::vector<pollfd>& watched, size_t first, Clock::time_point now, const Done& done);
    size_t size() const { return pending_.size(); }

  private:
    struct Pending {
        int fd;
        Clock::time_point deadline;
        std::string buffer;
    };
    // nullopt while more is needed.
    static std::optional<std::variant<RequestHead, HeadError>> read_more(Pending& pending);

    const size_t limit_;
    const std::chrono::milliseconds deadline_;
    std::deque<Pending> pending_;
};

}  // namespace ulvo::forwarder
