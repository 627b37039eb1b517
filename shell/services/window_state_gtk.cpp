/*
 * Connects GTK windows to WindowState. observe() reads size, place and flags from a live window.
 * work_area_for() picks a monitor from the middle of a saved frame. restore() fits a saved state
 * to that monitor's work area and applies decorations and geometry before maximise and fullscreen.
 */
#include "shell/services/window_state_gtk.hpp"

#include <algorithm>
#include <climits>

namespace shell::services {

namespace {

GdkWindowState gdk_state(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    // A window not yet realised has no GdkWindow; the empty state then reads as not fullscreen.
    return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

int middle(int start, int length) {
    // The sum is done in long long and clamped back into int, so a frame near INT_MAX still gives
    // a valid point. A negative length counts as 0, which makes the middle the start.
    return static_cast<int>(std::clamp(static_cast<long long>(start) + std::max(length, 0) / 2,
                                       static_cast<long long>(INT_MIN),
                                       static_cast<long long>(INT_MAX)));
}

}  // namespace

WindowState observe(GtkWindow* window) {
    WindowState state;
    gtk_window_get_position(window, &state.x, &state.y);
    gtk_window_get_size(window, &state.width, &state.height);
    state.maximized = gtk_window_is_maximized(window);
    state.fullscreen = (gdk_state(window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    state.visible = gtk_widget_get_visible(GTK_WIDGET(window));
    state.decorated = gtk_window_get_decorated(window);
    return state;
}

Area work_area_for(GdkDisplay* display, const WindowState& state) {
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, middle(state.x, state.width),
                                                           middle(state.y, state.height));
    if (!monitor) return {};
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return {area.x, area.y, area.width, area.height};
}

WindowState restore(GtkWindow* window, const WindowState& saved) {
    WindowState state =
        clamp_to_area(saved, work_area_for(gtk_widget_get_display(GTK_WIDGET(window)), saved));
    gtk_window_set_decorated(window, state.decorated);
    // An unknown size (0) skips the resize and keeps the window's current size; the move still
    // happens.
    if (state.width > 0 && state.height > 0) gtk_window_resize(window, state.width, state.height);
    gtk_window_move(window, state.x, state.y);
    if (state.maximized)
        gtk_window_maximize(window);
    else
        gtk_window_unmaximize(window);
    if (state.fullscreen)
        gtk_window_fullscreen(window);
    else
        gtk_window_unfullscreen(window);
    return state;
}

}  // namespace shell::services
