#pragma once

namespace vexa {

// The executable's entry: runs the desktop client and never returns.
[[noreturn]] void executable_main();

// Parses the base URL, builds the shell with its six services and hooks, and runs the main loop.
[[noreturn]] void run_desktop_app();

}  // namespace vexa
