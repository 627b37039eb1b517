#pragma once
// Reading a GtkWindow's state and putting a saved one back. Main thread only.

#include <gtk/gtk.h>

#include "shell/services/window_state.hpp"

namespace shell::services {

// What the window looks like now: its inner size and place as GTK gives them (for a window that
// is maximised or fullscreen, the large ones) and its flags.
WindowState observe(GtkWindow* window);

// The work area of the monitor that holds the middle of the saved frame, or of the one nearest
// to it.
Area work_area_for(GdkDisplay* display, const WindowState& state);

// Puts back decorations, the normal size and place (fitted to the monitor's work area), and then
// maximised and fullscreen, so that leaving those returns to the normal geometry. Called before
// the window is first shown, the window maps where it was; visibility is left to the caller.
// Returns the geometry it applied.
WindowState restore(GtkWindow* window, const WindowState& state);

}  // namespace shell::services
