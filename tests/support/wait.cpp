#include "tests/support/wait.hpp"

#include <thread>

namespace vexa::testing {

namespace {

constexpr auto poll_interval = std::chrono::milliseconds(5);

// Dispatches what is ready now; sleeps only when nothing was.
void settle(GMainContext* ctx) {
    bool dispatched = false;
    if (ctx) {
        // Bounded, so a context that is never idle still lets the deadline be checked.
        for (int i = 0; i < 64 && g_main_context_iteration(ctx, FALSE); ++i) dispatched = true;
    }
    if (!dispatched) std::this_thread::sleep_for(poll_interval);
}

}  // namespace

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds deadline,
                GMainContext* ctx) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return pred();
        settle(ctx);
    }
    return true;
}

}  // namespace vexa::testing
