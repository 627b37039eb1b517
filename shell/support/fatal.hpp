#pragma once
// A failure the program cannot go on from: the message alone on a line of standard error, then
// abort at once.

#include <string_view>

namespace shell {

[[noreturn]] void fatal(std::string_view message);

}  // namespace shell
