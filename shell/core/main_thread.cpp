#include "shell/core/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace shell {
namespace {

std::atomic<bool> g_known{false};
std::thread::id g_main_id;

gboolean run_once(gpointer data) noexcept {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void free_fn(gpointer data) noexcept {
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void mark_main_thread() {
    g_main_id = std::this_thread::get_id();
    g_known.store(true);
}

bool on_main_thread() {
    return g_known.load() && std::this_thread::get_id() == g_main_id;
}

Result<> post_to_main(std::function<void()> fn) {
    if (!g_known.load()) return fail("the main loop is not running");
    auto* heap = new std::function<void()>(std::move(fn));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_once, heap, free_fn);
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
    struct Waiter {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto waiter = std::make_shared<Waiter>();
    auto posted = post_to_main([waiter, fn = std::move(fn)] {
        fn();
        std::lock_guard lock(waiter->m);
        waiter->done = true;
        waiter->cv.notify_all();
    });
    if (!posted) return posted;
    std::unique_lock lock(waiter->m);
    waiter->cv.wait(lock, [&] { return waiter->done; });
    return {};
}

}  // namespace shell
