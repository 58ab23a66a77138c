// The requests in flight that a window may cancel, keyed by (window label, request id).
#pragma once

#include <atomic>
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
    static constexpr size_t kLimit = 128;

    // The guard, or the error code: "invalid-request" for a bad id, "request-limit" when full
    // or when the window already runs a request with that id.
    std::variant<std::unique_ptr<ActiveHttpRequest>, std::string> register_request(const std::string& window,
                                                                                   const std::string& id);
    // Fires the signal of a registered request; anything else changes nothing.
    void cancel(const std::string& window, const std::string& id);
    size_t size();

  private:
    friend class ActiveHttpRequest;
    void remove(const std::pair<std::string, std::string>& key);

    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<CancelSignal>> entries_;
};

bool is_valid_request_id(const std::string& id);

}  // namespace ulvo
