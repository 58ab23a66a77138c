// Runs the commands that answer later. Workers are reused when idle and added when all are busy,
// so a long task (a stalled HTTP request) never holds up the others.
#pragma once

#include <functional>
#include <memory>

namespace ulvo {

class TaskPool {
  public:
    explicit TaskPool(size_t max_threads = 256);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void submit(std::function<void()> task);

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace ulvo
