// The task pool's end: a running task is waited for, so no worker outlives the pool, and a pool
// whose last owner is one of its own tasks ends from that task without hanging.

#include "shell/core/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(TaskPoolTest, EndingThePoolWaitsForTheRunningTask) {
    auto pool = std::make_unique<shell::TaskPool>(1);
    std::promise<void> started;
    std::atomic<bool> finished{false};
    pool->spawn([&] {
        started.set_value();
        // Work that takes a while: the pool must not end under it.
        std::this_thread::sleep_for(200ms);
        finished = true;
    });
    ASSERT_EQ(started.get_future().wait_for(20s), std::future_status::ready);
    pool.reset();
    EXPECT_TRUE(finished) << "the pool ended while its worker was still running a task";
}

// Signals when the last owner of the pool lets it go.
struct PoolOwner {
    std::shared_ptr<shell::TaskPool> pool;
    std::shared_ptr<std::promise<void>> released;
    ~PoolOwner() {
        pool.reset();
        if (released) released->set_value();
    }
};

TEST(TaskPoolTest, ATaskMayHoldThePoolsLastOwner) {
    auto pool = std::make_shared<shell::TaskPool>(2);
    auto released = std::make_shared<std::promise<void>>();
    auto done = released->get_future();
    auto owner = std::make_shared<PoolOwner>();
    owner->pool = pool;
    owner->released = released;
    pool.reset();
    std::weak_ptr<shell::TaskPool> watched = owner->pool;
    // The pool ends on its own worker, when the task lets go of its last owner.
    owner->pool->spawn([owner = std::move(owner)]() mutable {});
    ASSERT_EQ(done.wait_for(20s), std::future_status::ready) << "the pool's end hung";
    EXPECT_TRUE(watched.expired());
}

TEST(TaskPoolTest, TasksNotYetStartedAreDroppedWithThePool) {
    auto pool = std::make_unique<shell::TaskPool>(1);
    std::promise<void> started;
    std::promise<void> go;
    auto go_future = go.get_future().share();
    std::atomic<int> runs{0};
    auto later = std::make_shared<int>(0);
    std::weak_ptr<int> later_watch = later;
    pool->spawn([&, go_future] {
        started.set_value();
        go_future.wait();
        ++runs;
    });
    pool->spawn([&, later = std::move(later)] { ++runs; });
    ASSERT_EQ(started.get_future().wait_for(20s), std::future_status::ready);
    // The pool is ended while the first task runs; the second has not started and never does.
    std::thread ender([&] { pool.reset(); });
    // What the dropped task held is let go before the pool has finished ending.
    EXPECT_TRUE([&] {
        for (auto until = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms))
            if (later_watch.expired()) return true;
        return false;
    }());
    go.set_value();
    ender.join();
    EXPECT_EQ(runs.load(), 1);
}

}  // namespace
