#pragma once
// Deadline-bounded polling for tests: every wait in a test ends, with the answer "not yet".

#include <glib.h>

#include <chrono>
#include <functional>

namespace vexa::testing {

// Checks pred until it holds or the deadline passes; true when it held. With a context, the
// context's pending sources are dispatched between checks (the caller must be able to acquire
// it); without one, the thread sleeps briefly between checks.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds deadline,
                GMainContext* ctx = nullptr);

}  // namespace vexa::testing
