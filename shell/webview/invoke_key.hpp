#pragma once
// The per-process invoke key: 32 bytes from the kernel's random source, as lower-case hex.
// Only the shell's own page script learns it, so a message carrying it came through that script.

#include <string>
#include <string_view>

#include "shell/support/error.hpp"

namespace shell::webview {

// Fails when the system random source cannot give the bytes; the program must not run without it.
Result<std::string> generate_invoke_key();

// Compares in time that depends only on the lengths, never on where the texts first differ.
bool keys_equal(std::string_view a, std::string_view b);

}  // namespace shell::webview
