#pragma once
// Posting work to the thread that runs the GTK main loop. Every window, web-view, tray and menu
// call happens there; other threads hand their work over with these.

#include <functional>

#include "shell/support/error.hpp"

namespace shell {

// Records the calling thread as the main thread. Called once, by the builder.
void mark_main_thread();
bool on_main_thread();

// Runs fn on the main thread: at once when called there, otherwise queued on the main context
// (in posting order). Fails only before the main thread is known.
Result<> run_on_main(std::function<void()> fn);

// Queues fn even when called on the main thread, so it runs after the current handler returns.
Result<> post_to_main(std::function<void()> fn);

// Runs fn on the main thread and waits for it. Must not be called while holding a lock that
// main-thread code may take.
Result<> run_on_main_and_wait(std::function<void()> fn);

}  // namespace shell
