/*
 * Prints the message by length with %.*s, so the view needs no terminating null; abort then runs
 * no exit handlers.
 */
#include "shell/support/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace shell {

void fatal(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::abort();
}

}  // namespace shell
