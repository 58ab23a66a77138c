#include "commands/network/active_http.hpp"

namespace ulvo {

void CancelSignal::fire() {
    std::lock_guard guard(mutex_);
    fired_ = true;
    if (on_fire_) on_fire_();
}

void CancelSignal::attach(std::function<void()> on_fire) {
    std::lock_guard guard(mutex_);
    on_fire_ = std::move(on_fire);
    if (fired_ && on_fire_) on_fire_();
}

ActiveHttpRequest::~ActiveHttpRequest() { registry_.remove(key_); }

bool is_valid_request_id(const std::string& id) {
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
    std::lock_guard guard(mutex_);
    auto key = std::make_pair(window, id);
    if (entries_.size() >= kLimit || entries_.count(key)) return std::string("request-limit");
    entries_.emplace(key, signal);
    return std::make_unique<ActiveHttpRequest>(*this, std::move(key), std::move(signal));
}

void ActiveHttpRegistry::cancel(const std::string& window, const std::string& id) {
    std::shared_ptr<CancelSignal> signal;
    {
        std::lock_guard guard(mutex_);
        auto found = entries_.find({window, id});
        if (found == entries_.end()) return;
        signal = found->second;
    }
    signal->fire();
}

size_t ActiveHttpRegistry::size() {
    std::lock_guard guard(mutex_);
    return entries_.size();
}

void ActiveHttpRegistry::remove(const std::pair<std::string, std::string>& key) {
    std::lock_guard guard(mutex_);
    entries_.erase(key);
}

}  // namespace ulvo
