#pragma once
// The outcome of a window request that nobody waits for, told on stderr when it failed.

#include <string>

#include "shell/core/completion.hpp"

namespace vexa {

// A Completion that prints "could not <what>: <error>" when the request fails.
shell::Completion<> report_failure(std::string what);

}  // namespace vexa
