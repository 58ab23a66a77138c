/*
 * Keeps the latest upstream status per diagnostic id in a map, plus a deque of ids in first-seen
 * order (a repeated id keeps its place), both behind one mutex; remember() evicts the oldest ids
 * past capacity.
 */
#include "commands/playback/forwarder_statuses.hpp"

namespace ulvo::forwarder {

void UpstreamStatuses::remember(const std::string& id, int status) {
    std::lock_guard lock(mutex_);
    auto [found, inserted] = statuses_.insert_or_assign(id, status);
    if (!inserted) return;
    order_.push_back(id);
    while (order_.size() > capacity_) {
        statuses_.erase(order_.front());
        order_.pop_front();
    }
}

std::optional<int> UpstreamStatuses::lookup(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto found = statuses_.find(id);
    if (found == statuses_.end()) return std::nullopt;
    return found->second;
}

}  // namespace ulvo::forwarder
