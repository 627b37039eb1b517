#pragma once
// Builds the application context on a short-lived thread with an 8 MiB stack, joined at once.

#include <string>

#include "context/app_context.hpp"

namespace vexa {

inline constexpr size_t CONTEXT_THREAD_STACK_SIZE = 8 * 1024 * 1024;

// Stops the program when the thread cannot be started or ends without a record.
shell::AppContext context_builder_thread(shell::AssetTable assets, const ContextSettings& settings);

// The stop message for a thread that could not be started with error number `error`.
std::string thread_start_failure(int error);

}  // namespace vexa
