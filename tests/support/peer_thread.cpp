/*
 * Runs a private GLib main loop on its own thread so other threads can queue work onto it. The
 * constructor blocks until the thread has made the context its thread default. The destructor
 * queues a quit, joins, then frees the loop and context.
 */
#include "tests/support/peer_thread.hpp"

namespace vexa::testing {

PeerThread::PeerThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    std::promise<void> started;
    auto running = started.get_future();
    thread_ = std::thread([this, &started] {
        g_main_context_push_thread_default(context_);
        // This is signalled only after the push, so work posted right after construction already
        // runs with this context as the thread default.
        started.set_value();
        g_main_loop_run(loop_);
        // Drain what is still queued, such as the releases of finished calls.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
    });
    running.wait();
}

PeerThread::~PeerThread() {
    post([this] { g_main_loop_quit(loop_); });
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void PeerThread::post(std::function<void()> fn) {
    using Fn = std::function<void()>;
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer p) noexcept -> gboolean {
            (*static_cast<Fn*>(p))();
            return G_SOURCE_REMOVE;
        },
        new Fn(std::move(fn)), [](gpointer p) noexcept { delete static_cast<Fn*>(p); });
}

}  // namespace vexa::testing
