/*
 * A pool of detached worker threads fed from one queue. A worker is started only when queued tasks
 * outnumber idle workers, and no more than max_threads are ever started. All state lives in
 * Shared, which each worker also holds, so it outlives the pool.
 */
#include "lib/task_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ulvo {

struct TaskPool::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    size_t threads = 0;
    size_t idle = 0;
    size_t max_threads = 0;
    bool stopping = false;
};

namespace {

void work(std::shared_ptr<TaskPool::Shared> shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        ++shared->idle;
        // Any worker woken by stopping finds the queue cleared and leaves the loop.
        shared->wake.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
        --shared->idle;
        if (shared->queue.empty()) break;  // stopping
        auto task = std::move(shared->queue.front());
        shared->queue.pop_front();
        // The lock is released while the task runs, so submit and other workers are not held up.
        lock.unlock();
        task();
        lock.lock();
    }
    --shared->threads;
}

}  // namespace

TaskPool::TaskPool(size_t max_threads) : shared_(std::make_shared<Shared>()) { shared_->max_threads = max_threads; }

TaskPool::~TaskPool() {
    // Running tasks may outlive the pool (the process is ending); they hold the shared state.
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    // Clearing the queue means tasks not yet started never run.
    shared_->queue.clear();
    shared_->wake.notify_all();
}

void TaskPool::submit(std::function<void()> task) {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back(std::move(task));
    // Example: with 2 idle workers and 3 queued tasks a thread is added; at max_threads the task
    // just waits in the queue.
    if (shared_->idle < shared_->queue.size() && shared_->threads < shared_->max_threads) {
        ++shared_->threads;
        std::thread(work, shared_).detach();
    }
    shared_->wake.notify_one();
}

}  // namespace ulvo
