/*
 * Keeps accepted connections in a deque, in arrival order, each with the same fixed deadline and a
 * growing byte buffer, until its request head has arrived. The caller appends one pollfd per
 * connection with watch and waits in poll for at most timeout_ms. It then passes that same vector
 * and start index to service, which reads the flagged sockets, parses complete heads and hands
 * each finished, broken or late connection to the Done callback. Connections still held when the
 * set is destroyed are closed here.
 */
#include "commands/playback/forwarder_heads.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ulvo::forwarder {

PendingHeads::~PendingHeads() {
    for (const auto& pending : pending_) ::close(pending.fd);
}

void PendingHeads::add(int fd, const Done& done) {
    // When the set is full, the front entry is the oldest. Its fd goes to done instead of being
    // closed here, because once it leaves the deque the destructor no longer closes it.
    if (pending_.size() >= limit_) {
        const int oldest = pending_.front().fd;
        pending_.pop_front();
        done(oldest, HeadError::Closed);
    }
    pending_.push_back({fd, Clock::now() + deadline_, {}});
}

void PendingHeads::watch(std::vector<pollfd>& watched) const {
    for (const auto& pending : pending_) watched.push_back({pending.fd, POLLIN, 0});
}

int PendingHeads::timeout_ms(Clock::time_point now) const {
    if (pending_.empty()) return -1;
    // The deque is in arrival order and every deadline is the same length after arrival.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(pending_.front().deadline - now);
    return std::max(0, int(left.count()));
}

std::optional<std::variant<RequestHead, HeadError>> PendingHeads::read_more(Pending& pending) {
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::recv(pending.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
        if (got <= 0) return HeadError::Closed;
        // The search restarts three bytes before the old end, so a terminator split across reads,
        // such as "\r\n\r" followed by "\n", is still found.
        const size_t searched_from = pending.buffer.size() < 3 ? 0 : pending.buffer.size() - 3;
        pending.buffer.append(chunk, size_t(got));
        const auto end = pending.buffer.find("\r\n\r\n", searched_from);
        if (end == std::string::npos) {
            if (pending.buffer.size() >= kMaxRequestHead) return HeadError::TooLarge;
            continue;
        }
        // A terminator that ends beyond the limit still counts as too large, even when it arrived
        // in the same read that crossed the limit.
        if (end + 4 > kMaxRequestHead) return HeadError::TooLarge;
        auto head = parse_request_head(std::string_view(pending.buffer).substr(0, end + 4));
        if (!head) return HeadError::Malformed;
        return std::move(*head);
    }
}

void PendingHeads::service(const std::vector<pollfd>& watched, size_t first, Clock::time_point now, const Done& done) {
    // `watched` lists the set as it was; connections added since are not in it yet.
    const size_t listed = std::min(pending_.size(), watched.size() - first);
    std::deque<Pending> kept;
    for (size_t i = 0; i < pending_.size(); ++i) {
        auto& pending = pending_[i];
        std::optional<std::variant<RequestHead, HeadError>> outcome;
        if (i < listed && watched[first + i].revents != 0) outcome = read_more(pending);
        // A connection with nothing to read is ended as Closed once its deadline has passed, even
        // if poll never flagged it.
        if (!outcome && now >= pending.deadline) outcome = HeadError::Closed;
        if (outcome) {
            done(pending.fd, std::move(*outcome));
        } else {
            kept.push_back(std::move(pending));
        }
    }
    pending_.swap(kept);
}

}  // namespace ulvo::forwarder
