/*
 * Runs accepted jobs on threads that are started on demand, up to the limit, and kept until stop.
 * try_run queues a job under the mutex and either wakes a waiting thread or starts a new one. Each
 * thread loops in work, taking jobs until stopping is set and the queue is empty.
 */
#include "commands/playback/forwarder_workers.hpp"

namespace ulvo::forwarder {

RequestWorkers::~RequestWorkers() { stop(); }

bool RequestWorkers::try_run(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    // Every thread is either busy or idle, so this caps threads and queued jobs together. For
    // example, with limit 2, one busy and one queued, a third job is refused.
    if (stopping_ || busy_ + queue_.size() >= limit_) return false;
    queue_.push_back(std::move(job));
    if (idle_ >= queue_.size()) {
        wake_.notify_one();
    } else {
        ++idle_;
        threads_.emplace_back([this] { work(); });
    }
    return true;
}

void RequestWorkers::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // The threads are joined outside the lock, because workers need the mutex to drain what is
        // left in the queue.
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (auto& thread : threads) thread.join();
}

void RequestWorkers::work() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        auto job = std::move(queue_.front());
        queue_.pop_front();
        --idle_;
        ++busy_;
        lock.unlock();
        job();
        lock.lock();
        --busy_;
        ++idle_;
    }
}

}  // namespace ulvo::forwarder
