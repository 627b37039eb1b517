// Work carried to the main thread: a waiting caller gets the work's end, or an error once the
// main loop has ended, and work given up on never runs afterwards.

#include "shell/core/main_thread.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs the default main context on this thread until pred holds or the deadline passes.
bool iterate_until(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void drain_main_context() {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

// A caller on a thread of its own; the test keeps waiting bounded even when the call hangs.
struct Caller {
    std::shared_ptr<std::promise<shell::Result<>>> result =
        std::make_shared<std::promise<shell::Result<>>>();
    std::future<shell::Result<>> future = result->get_future();

    void start(std::function<void()> fn) {
        std::thread([result = result, fn = std::move(fn)]() mutable {
            result->set_value(shell::run_on_main_and_wait(std::move(fn)));
        }).detach();
    }
};

class MainThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        drain_main_context();
        shell::mark_main_thread();
    }
    void TearDown() override { drain_main_context(); }
};

TEST_F(MainThreadTest, AWaitingCallerGetsTheEndOfItsWork) {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    Caller caller;
    caller.start([ran] { *ran = true; });
    ASSERT_TRUE(iterate_until(
        [&] { return caller.future.wait_for(0s) == std::future_status::ready; }, 20s));
    EXPECT_TRUE(caller.future.get());
    EXPECT_TRUE(*ran);
}

TEST_F(MainThreadTest, AWaitingCallerGetsAnErrorWhenTheMainLoopEnds) {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    Caller caller;
    caller.start([ran] { *ran = true; });
    // The main thread never turns to the work; its loop ends instead.
    shell::main_loop_ended();
    ASSERT_EQ(caller.future.wait_for(20s), std::future_status::ready)
        << "the caller still waits for a main loop that has ended";
    auto result = caller.future.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "the main loop has ended");
    // Whatever the main context still holds, the work does not run any more.
    drain_main_context();
    EXPECT_FALSE(*ran);
}

TEST_F(MainThreadTest, NothingIsPostedOnceTheMainLoopHasEnded) {
    shell::main_loop_ended();
    auto ran = std::make_shared<std::atomic<bool>>(false);
    std::promise<shell::Result<>> posted;
    std::thread([&] { posted.set_value(shell::run_on_main([ran] { *ran = true; })); }).join();
    EXPECT_FALSE(posted.get_future().get());
    Caller caller;
    caller.start([ran] { *ran = true; });
    ASSERT_EQ(caller.future.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(caller.future.get());
    drain_main_context();
    EXPECT_FALSE(*ran);
}

TEST_F(MainThreadTest, WorkRunsInPostingOrder) {
    std::vector<int> order;
    std::thread([&] {
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(shell::post_to_main([&order, i] { order.push_back(i); }));
    }).join();
    ASSERT_TRUE(iterate_until([&] { return order.size() == 50; }, 20s));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace
