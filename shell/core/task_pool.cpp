#include "shell/core/task_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace shell {

// What the workers share with the pool; each worker owns a share, so it stays valid for a
// worker that ends after the pool.
struct TaskPool::State {
    explicit State(unsigned count) : max_workers(count) {}

    unsigned max_workers;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    std::vector<std::thread> workers;
    unsigned idle = 0;
    bool stopping = false;
};

void TaskPool::work(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        ++state->idle;
        state->cv.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
        --state->idle;
        if (state->stopping) return;
        auto task = std::move(state->queue.front());
        state->queue.pop_front();
        lock.unlock();
        task();
        // Released before the lock is taken again: what the task owned may own the pool.
        task = nullptr;
        lock.lock();
    }
}

TaskPool::TaskPool(unsigned workers) : state_(std::make_shared<State>(workers)) {}

TaskPool::~TaskPool() {
    std::vector<std::thread> workers;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        workers.swap(state_->workers);
        dropped.swap(state_->queue);
    }
    state_->cv.notify_all();
    dropped.clear();
    for (auto& worker : workers) {
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }
}

void TaskPool::spawn(std::function<void()> task) {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(task));
    if (state_->idle == 0 && state_->workers.size() < state_->max_workers) {
        state_->workers.emplace_back([state = state_] { work(state); });
    }
    state_->cv.notify_one();
}

}  // namespace shell
