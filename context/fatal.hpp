#pragma once
// A required step of the context build failed: with compiled-in constants this cannot happen,
// so there is nothing to recover; say what failed and stop at once.

#include <string>
#include <string_view>

#include "shell/support/fatal.hpp"

namespace vexa {

[[noreturn]] inline void context_build_failed(std::string_view what, std::string_view error) {
    shell::fatal("failed to build the application context: " + std::string(what) + ": " +
                 std::string(error));
}

}  // namespace vexa
