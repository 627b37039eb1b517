#pragma once
// Test peers (a tray watcher, a dbusmenu reader) run on a thread of their own with their own
// GMainContext, so that the test's main thread stays free to run GTK, the side under test.

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace vexa::testing {

using Deadline = std::chrono::steady_clock::time_point;

inline Deadline deadline_in(std::chrono::milliseconds ms) {
    return std::chrono::steady_clock::now() + ms;
}

inline std::chrono::milliseconds remaining(Deadline deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

class PeerThread {
  public:
    PeerThread();
    ~PeerThread();
    PeerThread(const PeerThread&) = delete;
    PeerThread& operator=(const PeerThread&) = delete;

    GMainContext* context() const { return context_; }

    // Runs `fn` on the peer thread and waits for it. The peer thread never waits for the caller,
    // so this cannot deadlock.
    template <class F>
    auto run(F fn) -> decltype(fn()) {
        std::packaged_task<decltype(fn())()> task(std::move(fn));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }

    void post(std::function<void()> fn);

  private:
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
};

}  // namespace vexa::testing
