#pragma once
// Window state kept across runs: per window label, the geometry of the window in its normal
// state (neither maximised nor fullscreen) and the flags the window had. The file is JSON,
// replaced atomically on every save. No display needed here.

#include <map>
#include <string>

#include "shell/support/error.hpp"

namespace shell::services {

struct WindowState {
    int x = 0;
    int y = 0;
    int width = 0;  // 0: no size known
    int height = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const WindowState&) const = default;
};

using WindowStates = std::map<std::string, WindowState>;

inline constexpr const char* kWindowStateFileName = ".window-state.json";

// A file larger than this is not a window-state file.
inline constexpr long kWindowStateFileLimit = 1 << 20;

// `folder`/.window-state.json
std::string window_state_path(const std::string& folder);

struct WindowStateFile {
    // A missing file is no state. A file that cannot be read or is not the expected JSON is
    // also no state, with one line on standard error: the program starts with its defaults.
    static WindowStates load(const std::string& path);
    // Writes a temporary file in the same folder, syncs it and renames it over `path`, so a
    // reader sees the old file or the new one, never a part. Creates the folder. Blocks on the
    // disk: not for the main thread.
    static Result<> save(const std::string& path, const WindowStates& states);
};

// The text of a file, or why it is not one.
Result<WindowStates> parse_window_states(const std::string& text);

// Folds what a window looks like now into what is kept of it. Size and place are taken only
// while the window is shown in its normal state, so leaving maximised or fullscreen (in this run
// or the next) returns to them; the flags are always the current ones.
void follow(WindowState& kept, const WindowState& now);

struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A saved geometry made to fit `area` (a monitor's work area): the size no larger than the area,
// the window wholly inside it. No size known stays no size known. A degenerate area changes
// nothing.
WindowState clamp_to_area(WindowState state, const Area& area);

}  // namespace shell::services
