#pragma once
// A named thread that runs a GMainLoop on a GMainContext of its own. D-Bus objects and signal
// subscriptions made inside invoke() dispatch there, off the caller's thread.
// Header-only so that the D-Bus test peers can use it without linking the services.

#include <gio/gio.h>
#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "shell/core/glib_handover.hpp"
#include "shell/core/gobject_ptr.hpp"

namespace shell::services {

namespace detail {
inline thread_local std::string thread_name;
}

// The full name given to the current thread by ContextThread ("" elsewhere). The system keeps
// only 15 bytes of a thread's name, so the whole name is kept here as well.
inline const std::string& current_thread_name() {
    return detail::thread_name;
}

class ContextThread {
  public:
    explicit ContextThread(std::string name)
        : name_(std::move(name)),
          context_(g_main_context_new()),
          loop_(g_main_loop_new(context_.get(), FALSE)),
          thread_([this] { run(); }) {}

    ContextThread(const ContextThread&) = delete;
    ContextThread& operator=(const ContextThread&) = delete;

    ~ContextThread() { stop(); }

    GMainContext* context() const { return context_.get(); }
    std::thread::id id() const { return thread_.get_id(); }
    const std::string& name() const { return name_; }

    // Runs fn on the thread and waits for it; runs it at once when called on the thread itself.
    void invoke(std::function<void()> fn) {
        if (std::this_thread::get_id() == thread_.get_id()) {
            fn();
            return;
        }
        Call call{std::move(fn)};
        // Handed over under a lock of ours as well as the context's: GLib's locks are futexes
        // that race checkers cannot see.
        { std::lock_guard lock(handoff_mutex()); }
        g_main_context_invoke_full(context_.get(), G_PRIORITY_DEFAULT, &Call::run, &call, nullptr);
        std::unique_lock lock(call.mutex);
        call.done_cv.wait(lock, [&] { return call.done; });
    }

    // Queues fn for the thread without waiting for it (in posting order).
    void post(std::function<void()> fn) {
        auto posted = hand_over<std::function<void()>>(std::move(fn));
        g_main_context_invoke_full(context_.get(), G_PRIORITY_DEFAULT, &run_posted, posted.data,
                                   posted.destroy);
    }

    // Quits the loop and joins the thread; later calls do nothing.
    void stop() {
        if (!thread_.joinable()) return;
        invoke([this] { g_main_loop_quit(loop_.get()); });
        thread_.join();
    }

  private:
    static std::mutex& handoff_mutex() {
        static std::mutex mutex;
        return mutex;
    }

    struct Call {
        std::function<void()> fn;
        std::mutex mutex;
        std::condition_variable done_cv;
        bool done = false;

        static gboolean run(gpointer data) noexcept {
            auto* call = static_cast<Call*>(data);
            { std::lock_guard lock(handoff_mutex()); }
            call->fn();
            std::lock_guard lock(call->mutex);
            call->done = true;
            call->done_cv.notify_one();
            return G_SOURCE_REMOVE;
        }
    };

    static gboolean run_posted(gpointer data) noexcept {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
    }

    void run() {
        detail::thread_name = name_;
        pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
        g_main_context_push_thread_default(context_.get());
        g_main_loop_run(loop_.get());
        g_main_context_pop_thread_default(context_.get());
    }

    std::string name_;
    GMainContextPtr context_;  // released after the loop, which holds it
    GMainLoopPtr loop_;
    std::thread thread_;
};

}  // namespace shell::services
