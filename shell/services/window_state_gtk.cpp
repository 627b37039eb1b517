#include "shell/services/window_state_gtk.hpp"

namespace shell::services {

namespace {

GdkWindowState gdk_state(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

}  // namespace

WindowState capture(GtkWindow* window) {
    WindowState state;
    gtk_window_get_position(window, &state.x, &state.y);
    gtk_window_get_size(window, &state.width, &state.height);
    state.maximized = gtk_window_is_maximized(window);
    state.fullscreen = (gdk_state(window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    state.visible = gtk_widget_get_visible(GTK_WIDGET(window));
    state.decorated = gtk_window_get_decorated(window);
    return state;
}

bool lies_on_a_monitor(GdkDisplay* display, const GdkRectangle& frame) {
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        if (gdk_rectangle_intersect(&area, &frame, nullptr)) return true;
    }
    return false;
}

bool restore(GtkWindow* window, const WindowState& state) {
    if (state.width > 0 && state.height > 0) gtk_window_resize(window, state.width, state.height);
    GdkRectangle frame{state.x, state.y, std::max(state.width, 1), std::max(state.height, 1)};
    if (lies_on_a_monitor(gtk_widget_get_display(GTK_WIDGET(window)), frame))
        gtk_window_move(window, state.x, state.y);
    gtk_window_set_decorated(window, state.decorated);
    if (state.maximized)
        gtk_window_maximize(window);
    else
        gtk_window_unmaximize(window);
    if (state.fullscreen)
        gtk_window_fullscreen(window);
    else
        gtk_window_unfullscreen(window);
    return state.visible;
}

}  // namespace shell::services
