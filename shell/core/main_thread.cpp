#include "shell/core/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace shell {
namespace {

std::atomic<bool> g_known{false};
std::thread::id g_main_id;

// The work posted to the main thread, in posting order, and whether the main loop has ended.
// Kept under a lock of our own rather than left to the main context's, so that what a poster
// wrote is plainly visible to the main thread that runs the work (and to race checkers).
// Never destroyed: threads may still post while the process exits.
struct MainQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> work;
    bool loop_ended = false;
};

MainQueue& queue() {
    static auto* q = new MainQueue;
    return *q;
}

gboolean run_next(gpointer) noexcept {
    std::function<void()> fn;
    {
        std::lock_guard lock(queue().mutex);
        if (queue().work.empty()) return G_SOURCE_REMOVE;
        fn = std::move(queue().work.front());
        queue().work.pop_front();
    }
    fn();
    return G_SOURCE_REMOVE;
}

}  // namespace

void mark_main_thread() {
    g_main_id = std::this_thread::get_id();
    {
        std::lock_guard lock(queue().mutex);
        queue().loop_ended = false;
    }
    g_known.store(true);
}

bool on_main_thread() {
    return g_known.load() && std::this_thread::get_id() == g_main_id;
}

void main_loop_ended() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(queue().mutex);
        queue().loop_ended = true;
        dropped.swap(queue().work);
        queue().changed.notify_all();
    }
    // Work still queued never runs. Released outside the lock: a closure may own what its
    // poster handed over, and releasing that may post again.
    dropped.clear();
}

Result<> post_to_main(std::function<void()> fn) {
    if (!g_known.load()) return fail("the main loop is not running");
    {
        std::lock_guard lock(queue().mutex);
        if (queue().loop_ended) return fail("the main loop has ended");
        queue().work.push_back(std::move(fn));
    }
    // One idle source per piece of work; each runs the oldest piece, so the order is the
    // posting order whatever order the sources are dispatched in.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_next, nullptr, nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
    return {};
}

Result<> run_on_main(std::function<void()> fn) {
    if (on_main_thread()) {
        fn();
        return {};
    }
    return post_to_main(std::move(fn));
}

Result<> run_on_main_and_wait(std::function<void()> fn) {
    if (on_main_thread()) {
        fn();
        return {};
    }
    enum class State { queued, running, done, abandoned };
    // Shared with the posted closure, which may outlive this call when the loop ends first.
    auto state = std::make_shared<State>(State::queued);
    auto posted = post_to_main([state, fn = std::move(fn)] {
        {
            std::lock_guard lock(queue().mutex);
            // The caller has given up: fn refers to what the caller no longer holds.
            if (*state == State::abandoned) return;
            *state = State::running;
        }
        fn();
        std::lock_guard lock(queue().mutex);
        *state = State::done;
        queue().changed.notify_all();
    });
    if (!posted) return posted;
    std::unique_lock lock(queue().mutex);
    queue().changed.wait(lock, [&] {
        return *state == State::done || (*state == State::queued && queue().loop_ended);
    });
    if (*state == State::done) return {};
    *state = State::abandoned;
    return fail("the main loop has ended");
}

}  // namespace shell
