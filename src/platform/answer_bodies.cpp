#include "platform/answer_bodies.hpp"

#include <utility>

#include "platform/random_ticket.hpp"

namespace ulvo::platform {

void AnswerBodies::drop(std::map<std::string, Held>::iterator held) {
    bytes_ -= held->second.body->size();
    held_.erase(held);
}

void AnswerBodies::drop_expired(int64_t now_us) {
    for (auto it = held_.begin(); it != held_.end();) {
        auto next = std::next(it);
        if (it->second.expires_us < now_us) drop(it);
        it = next;
    }
}

std::optional<std::string> AnswerBodies::hold(const std::string& caller, std::shared_ptr<const std::string> body,
                                              int64_t now_us) {
    if (!body) return std::nullopt;
    std::lock_guard lock(mutex_);
    drop_expired(now_us);
    // A page that never fetches what it asked for cannot make the host hold more and more: what
    // does not fit is refused, and what is held goes after a minute.
    if (held_.size() >= kMaxHeld || body->size() > max_bytes_ - bytes_) return std::nullopt;
    auto ticket = random_ticket();
    if (!ticket) return std::nullopt;
    bytes_ += body->size();
    held_[*ticket] = Held{caller, std::move(body), now_us + kLifetimeUs};
    return ticket;
}

std::shared_ptr<const std::string> AnswerBodies::take(const std::string& ticket, const std::string& caller,
                                                      int64_t now_us) {
    std::lock_guard lock(mutex_);
    auto held = held_.find(ticket);
    // Shown by another window, the ticket stays for the one that asked: a refusal spends nothing.
    if (held == held_.end() || held->second.caller != caller) return nullptr;
    std::shared_ptr<const std::string> body;
    if (held->second.expires_us >= now_us) body = held->second.body;
    drop(held);
    return body;
}

std::shared_ptr<const std::string> AnswerBodies::take_shown(const std::string& ticket, int64_t now_us) {
    std::lock_guard lock(mutex_);
    auto held = held_.find(ticket);
    if (held == held_.end()) return nullptr;
    std::shared_ptr<const std::string> body;
    if (held->second.expires_us >= now_us) body = held->second.body;
    drop(held);
    return body;
}

}  // namespace ulvo::platform
