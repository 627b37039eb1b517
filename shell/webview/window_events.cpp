// Window events of a WebViewWindow, as GTK reports them.

#include "shell/webview/webview_window.hpp"

namespace shell::webview {

namespace {

// True when the prefer-dark setting is on or the theme name ends in "-dark". The name returned by
// g_object_get is owned by theme, which frees it.
bool prefers_dark(GtkSettings* settings) {
    gboolean dark = FALSE;
    GCharPtr theme;
    char* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name,
                 nullptr);
    theme.reset(name);
    return dark || (theme && g_str_has_suffix(theme.get(), "-dark"));
}

}  // namespace

void WebViewWindow::connect_window_signals() {
    auto* window = window_.get();
    // Every connection is kept in connections_, including those on the shared GtkSettings object,
    // which can outlive the window, so all of them are undone with the window.
    auto add = [this](gpointer instance, const char* signal, GCallback callback) {
        connections_.emplace_back(instance, g_signal_connect(instance, signal, callback, this));
    };
    add(window, "delete-event", G_CALLBACK(on_delete));
    add(window, "configure-event", G_CALLBACK(on_configure));
    add(window, "focus-in-event", G_CALLBACK(on_focus_in));
    add(window, "focus-out-event", G_CALLBACK(on_focus_out));
    add(window, "destroy", G_CALLBACK(on_destroy));
    add(window, "notify::scale-factor", G_CALLBACK(on_scale));
    GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window));
    add(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme));
    add(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme));
    // The web view takes drops itself; this only reports the files among them.
    add(web_view_.get(), "drag-data-received", G_CALLBACK(on_drop));
}

// Without a listener, events are dropped.
void WebViewWindow::emit(WindowEvent& event) {
    if (options_.on_event) options_.on_event(event);
}

gboolean WebViewWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) noexcept {
    WindowEvent event{WindowEventKind::CloseRequested};
    static_cast<WebViewWindow*>(data)->emit(event);
    // TRUE stops GTK from closing and destroying the window.
    return event.close_prevented() ? TRUE : FALSE;
}

gboolean WebViewWindow::on_configure(GtkWidget*, GdkEventConfigure* configure,
                                     gpointer data) noexcept {
    auto* self = static_cast<WebViewWindow*>(data);
    // configure-event fires for many reasons, so only real changes are reported. Since last_*
    // start at -1, the first configure reports both Resized and Moved.
    if (configure->width != self->last_width_ || configure->height != self->last_height_) {
        self->last_width_ = configure->width;
        self->last_height_ = configure->height;
        WindowEvent event{WindowEventKind::Resized};
        event.width = configure->width;
        event.height = configure->height;
        self->emit(event);
    }
    if (configure->x != self->last_x_ || configure->y != self->last_y_) {
        self->last_x_ = configure->x;
        self->last_y_ = configure->y;
        WindowEvent event{WindowEventKind::Moved};
        event.x = configure->x;
        event.y = configure->y;
        self->emit(event);
    }
    // FALSE lets other configure handlers run as well.
    return FALSE;
}

gboolean WebViewWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) noexcept {
    WindowEvent event{WindowEventKind::Focused};
    event.focused = true;
    static_cast<WebViewWindow*>(data)->emit(event);
    return FALSE;
}

gboolean WebViewWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) noexcept {
    WindowEvent event{WindowEventKind::Focused};
    event.focused = false;
    static_cast<WebViewWindow*>(data)->emit(event);
    return FALSE;
}

void WebViewWindow::on_destroy(GtkWidget*, gpointer data) noexcept {
    auto* self = static_cast<WebViewWindow*>(data);
    // Set before emitting, so the listener already sees is_destroyed(), and a second destroy emits
    // nothing.
    if (self->destroyed_) return;
    self->destroyed_ = true;
    WindowEvent event{WindowEventKind::Destroyed};
    self->emit(event);
}

void WebViewWindow::on_scale(GObject* window, GParamSpec*, gpointer data) noexcept {
    WindowEvent event{WindowEventKind::ScaleChanged};
    // Read from the widget that raised the notification.
    event.scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    static_cast<WebViewWindow*>(data)->emit(event);
}

void WebViewWindow::on_theme(GObject* settings, GParamSpec*, gpointer data) noexcept {
    WindowEvent event{WindowEventKind::ThemeChanged};
    event.dark = prefers_dark(GTK_SETTINGS(settings));
    static_cast<WebViewWindow*>(data)->emit(event);
}

void WebViewWindow::on_drop(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection,
                            guint, guint, gpointer data) noexcept {
    // Only local files are reported: URIs that g_filename_from_uri cannot turn into a path are
    // skipped, and a drop with no paths emits nothing.
    if (selection == nullptr) return;
    GStrvPtr uris(gtk_selection_data_get_uris(selection));
    if (!uris) return;
    WindowEvent event{WindowEventKind::FileDrop};
    // The URI array ends with a null entry.
    for (gchar** uri = uris.get(); *uri != nullptr; ++uri) {
        GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
        if (path) event.paths.emplace_back(path.get());
    }
    if (!event.paths.empty()) static_cast<WebViewWindow*>(data)->emit(event);
}

}  // namespace shell::webview
