// The requests in flight that a window may cancel, keyed by (window label, request id).
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>

namespace ulvo {

// A one-shot cancellation signal. Firing it runs the action of the transfer that waits on it,
// so the request answers at once instead of at its next progress tick.
class CancelSignal {
  public:
    void fire();
    bool fired() const { return fired_.load(); }
    // The action to run on firing (at once when it already fired); nullptr once nobody waits.
    void attach(std::function<void()> on_fire);

  private:
    std::atomic<bool> fired_{false};
    std::mutex mutex_;
    std::function<void()> on_fire_;
};

class ActiveHttpRegistry;

// Owns one registration and removes it when the request ends, whichever way it ends.
class ActiveHttpRequest {
  public:
    ActiveHttpRequest(ActiveHttpRegistry& registry, std::pair<std::string, std::string> key,
                      std::shared_ptr<CancelSignal> signal)
        : registry_(registry), key_(std::move(key)), signal_(std::move(signal)) {}
    ~ActiveHttpRequest();
    ActiveHttpRequest(const ActiveHttpRequest&) = delete;
    ActiveHttpRequest& operator=(const ActiveHttpRequest&) = delete;

    CancelSignal& signal() const { return *signal_; }

  private:
    ActiveHttpRegistry& registry_;
    std::pair<std::string, std::string> key_;
    std::shared_ptr<CancelSignal> signal_;
};

class ActiveHttpRegistry {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kLimit = 128;
    // A cancel may reach the host before the request it names has started (the request waits for
    // a worker thread, the cancel does not). It is kept this long, and a request registered with
    // that id meanwhile ends at once; each window keeps at most so many, the oldest going first.
    // A cancel for a request that has just ended (it raced the answer) is not kept: a page that
    // starts its ids again after a reload would otherwise see its new request ended.
    static constexpr std::chrono::seconds kEarlyCancelLife{30};
    static constexpr size_t kEarlyCancelLimit = 64;

    explicit ActiveHttpRegistry(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}

    // The guard, or the error code: "invalid-request" for a bad id, "request-limit" when full
    // or when the window already runs a request with that id.
    std::variant<std::unique_ptr<ActiveHttpRequest>, std::string> register_request(const std::string& window,
                                                                                   const std::string& id);
    // Fires the signal of a registered request; an id not registered yet (nor just ended) is kept
    // for a while, so that its request, registered later, ends at once.
    void cancel(const std::string& window, const std::string& id);
    size_t size();
    // The cancels kept for requests not registered yet, across every window.
    size_t early_cancels();

  private:
    friend class ActiveHttpRequest;
    void remove(const std::pair<std::string, std::string>& key);
    // Both under mutex_.
    void forget_old_cancels(Clock::time_point now);
    bool take_early_cancel(const std::string& window, const std::string& id, Clock::time_point now);

    struct EarlyCancel {
        std::string id;
        Clock::time_point at;
    };

    std::function<Clock::time_point()> now_;
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<CancelSignal>> entries_;
    // Per window, oldest first.
    std::map<std::string, std::deque<EarlyCancel>> early_cancels_;
    // The ids of each window's latest ended requests, as many as it may keep cancels.
    std::map<std::string, std::deque<std::string>> ended_;
};

bool is_valid_request_id(const std::string& id);

}  // namespace ulvo
