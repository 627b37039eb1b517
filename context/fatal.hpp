#pragma once
// A required step of the context build failed: with compiled-in constants this cannot happen,
// so there is nothing to recover; say what failed and stop at once.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vexa {

[[noreturn]] inline void context_build_failed(std::string_view what, std::string_view error) {
    std::fprintf(stderr, "failed to build the application context: %.*s: %.*s\n",
                 static_cast<int>(what.size()), what.data(), static_cast<int>(error.size()),
                 error.data());
    std::abort();
}

}  // namespace vexa
