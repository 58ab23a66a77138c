// The relay's request threads: at most a fixed number run at once; a request that finds them all
// busy is refused instead of queued, so a flood cannot pile up threads or memory.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ulvo::forwarder {

class RequestWorkers {
  public:
    explicit RequestWorkers(size_t limit) : limit_(limit) {}
    ~RequestWorkers();
    RequestWorkers(const RequestWorkers&) = delete;
    RequestWorkers& operator=(const RequestWorkers&) = delete;

    // false when `limit` jobs are already running or waiting to.
    bool try_run(std::function<void()> job);
    // Runs what was accepted, then ends every thread.
    void stop();

  private:
    void work();

    const size_t limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    size_t busy_ = 0;
    size_t idle_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace ulvo::forwarder
