#pragma once

namespace vexa {

// The executable's entry: runs the desktop client; its result is the process's exit code.
int executable_main();

// Parses the base URL, builds the shell with its six services and hooks, and runs the main loop
// until the run ends. Returns the exit code: the one the exit was requested with, or 0 for a
// second launch that handed its arguments to the running instance.
int run_desktop_app();

}  // namespace vexa
