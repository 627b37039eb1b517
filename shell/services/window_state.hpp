#pragma once
// Window state kept across runs: per window label, geometry and the flags the window had.
// The file is JSON, replaced atomically on every save.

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

// `folder`/.window-state.json
std::string window_state_path(const std::string& folder);

struct WindowStateFile {
    // A missing file is no state. A file that cannot be read or is not the expected JSON is
    // also no state, with one line on standard error: the program starts with its defaults.
    static WindowStates load(const std::string& path);
    // Writes a temporary file in the same folder, syncs it and renames it over `path`, so a
    // reader sees the old file or the new one, never a part. Creates the folder.
    static Result<> save(const std::string& path, const WindowStates& states);
};

}  // namespace shell::services
