#pragma once
// Reading a GtkWindow's state and putting a saved one back. Main thread only.

#include <gtk/gtk.h>

#include "shell/services/window_state.hpp"

namespace shell::services {

WindowState capture(GtkWindow* window);

// Puts back size, position (only when the saved frame lies on a monitor, so a window never
// comes back where no screen shows it), decorations, maximised and fullscreen. Showing the
// window is the caller's choice: the saved visibility is returned for it.
bool restore(GtkWindow* window, const WindowState& state);

// Whether the rectangle overlaps any monitor of the window's display.
bool lies_on_a_monitor(GdkDisplay* display, const GdkRectangle& frame);

}  // namespace shell::services
