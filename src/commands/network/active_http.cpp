/*
 * Tracks each window's HTTP requests in flight so that a cancel from the page can end them,
 * including a cancel that arrives before its request registers. register_request hands out an
 * ActiveHttpRequest guard whose destructor calls remove, which drops the entry and records the id
 * as just ended. cancel either fires the registered signal or, for an id neither registered nor
 * just ended, keeps it as an early cancel that a later register_request consumes. The three maps
 * share one mutex, and the clock is injected so the expiry of early cancels can be driven in
 * tests.
 */
#include "commands/network/active_http.hpp"

#include <algorithm>

namespace ulvo {

// Sets the flag and runs the action under the same lock, so attach cannot install an action
// between the two steps and then miss the fire.
void CancelSignal::fire() {
    std::lock_guard guard(mutex_);
    fired_ = true;
    if (on_fire_) on_fire_();
}

// When fire came first, the action runs here at once, so a transfer that attaches late still ends.
void CancelSignal::attach(std::function<void()> on_fire) {
    std::lock_guard guard(mutex_);
    on_fire_ = std::move(on_fire);
    if (fired_ && on_fire_) on_fire_();
}

ActiveHttpRequest::~ActiveHttpRequest() { registry_.remove(key_); }

bool is_valid_request_id(const std::string& id) {
    // Ids are 1 to 100 ASCII letters, digits, '-' or '_'; for example "req_42" passes, while ""
    // and "a b" fail.
    if (id.empty() || id.size() > 100) return false;
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::variant<std::unique_ptr<ActiveHttpRequest>, std::string> ActiveHttpRegistry::register_request(
    const std::string& window, const std::string& id) {
    if (!is_valid_request_id(id)) return std::string("invalid-request");
    auto signal = std::make_shared<CancelSignal>();
    const auto now = now_();
    std::lock_guard guard(mutex_);
    auto key = std::make_pair(window, id);
    // A duplicate (window, id) is refused rather than replaced, because remove erases by key and
    // the first guard would otherwise remove the second request's entry.
    if (entries_.size() >= kLimit || entries_.count(key)) return std::string("request-limit");
    // Fired before anything waits on it: the transfer that attaches to it ends at once.
    if (take_early_cancel(window, id, now)) signal->fire();
    entries_.emplace(key, signal);
    return std::make_unique<ActiveHttpRequest>(*this, std::move(key), std::move(signal));
}

void ActiveHttpRegistry::cancel(const std::string& window, const std::string& id) {
    if (!is_valid_request_id(id)) return;
    const auto now = now_();
    std::shared_ptr<CancelSignal> signal;
    {
        std::lock_guard guard(mutex_);
        forget_old_cancels(now);
        auto found = entries_.find({window, id});
        if (found == entries_.end()) {
            if (auto ended = ended_.find(window);
                ended != ended_.end() &&
                std::find(ended->second.begin(), ended->second.end(), id) != ended->second.end())
                return;
            // The queue per window is bounded: with 64 kept, a 65th early cancel pushes out the
            // oldest.
            auto& kept = early_cancels_[window];
            if (kept.size() >= kEarlyCancelLimit) kept.pop_front();
            kept.push_back({id, now});
            return;
        }
        signal = found->second;
    }
    // Fired outside the lock, so the transfer's action does not run while other registrations wait
    // on the mutex.
    signal->fire();
}

size_t ActiveHttpRegistry::size() {
    std::lock_guard guard(mutex_);
    return entries_.size();
}

size_t ActiveHttpRegistry::early_cancels() {
    std::lock_guard guard(mutex_);
    forget_old_cancels(now_());
    size_t count = 0;
    for (const auto& [window, kept] : early_cancels_) count += kept.size();
    return count;
}

void ActiveHttpRegistry::forget_old_cancels(Clock::time_point now) {
    for (auto it = early_cancels_.begin(); it != early_cancels_.end();) {
        auto& kept = it->second;
        while (!kept.empty() && now - kept.front().at >= kEarlyCancelLife) kept.pop_front();
        it = kept.empty() ? early_cancels_.erase(it) : std::next(it);
    }
}

bool ActiveHttpRegistry::take_early_cancel(const std::string& window, const std::string& id, Clock::time_point now) {
    forget_old_cancels(now);
    auto found = early_cancels_.find(window);
    if (found == early_cancels_.end()) return false;
    auto& kept = found->second;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->id != id) continue;
        // An early cancel ends only one request: it is consumed here.
        kept.erase(it);
        if (kept.empty()) early_cancels_.erase(found);
        return true;
    }
    return false;
}

void ActiveHttpRegistry::remove(const std::pair<std::string, std::string>& key) {
    std::lock_guard guard(mutex_);
    entries_.erase(key);
    // The ended list is bounded the same way, so a window that ran many requests keeps only its
    // last 64 ids.
    auto& ended = ended_[key.first];
    if (ended.size() >= kEarlyCancelLimit) ended.pop_front();
    ended.push_back(key.second);
}

}  // namespace ulvo
