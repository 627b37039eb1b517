#pragma once
// Posting work to the thread that runs the GTK main loop. Every window, web-view, tray and menu
// call happens there; other threads hand their work over with these.

#include <functional>

#include "shell/support/error.hpp"

namespace shell {

// Records the calling thread as the main thread, whose main loop is to run. Called by the
// builder.
void mark_main_thread();
bool on_main_thread();

// The main loop has ended for good: work queued and not yet run is dropped, later posts fail,
// and every thread waiting in run_on_main_and_wait gets an error. Called by the shell when its
// main loop returns.
void main_loop_ended();

// Runs fn on the main thread: at once when called there, otherwise queued on the main context
// (in posting order). Fails before the main thread is known and after its loop has ended.
Result<> run_on_main(std::function<void()> fn);

// Queues fn even when called on the main thread, so it runs after the current handler returns.
Result<> post_to_main(std::function<void()> fn);

// Runs fn on the main thread and waits for it; fails, without fn having run or ever running,
// when the main loop ends first. Must not be called while holding a lock that main-thread code
// may take.
Result<> run_on_main_and_wait(std::function<void()> fn);

}  // namespace shell
