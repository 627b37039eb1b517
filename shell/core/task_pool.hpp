#pragma once
// A small pool of worker threads for detached tasks (nobody waits for them or cancels them).
// Workers start at the first spawn.

#include <functional>
#include <memory>

namespace shell {

class TaskPool {
  public:
    explicit TaskPool(unsigned workers = 2);
    // Tasks that have not started are dropped; running ones are waited for, so no worker
    // outlives the pool. Destroyed from inside one of its own tasks (the task held the last
    // owner of the pool), that worker alone is not waited for: it ends right after the task,
    // touching only what it shares with the pool. Not to be destroyed on the main thread while
    // a task waits for the main thread.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void spawn(std::function<void()> task);

  private:
    struct State;
    static void work(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};

}  // namespace shell
