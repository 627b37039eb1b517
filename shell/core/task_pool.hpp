#pragma once
// A small pool of worker threads for detached tasks (nobody waits for them or cancels them).
// Workers start at the first spawn.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace shell {

class TaskPool {
public:
    explicit TaskPool(unsigned workers = 2) : max_workers_(workers) {}
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void spawn(std::function<void()> task);

private:
    void work();

    unsigned max_workers_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> workers_;
    unsigned idle_ = 0;
    bool stopping_ = false;
};

}  // namespace shell
