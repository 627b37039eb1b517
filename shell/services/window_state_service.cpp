#include "shell/services/window_state_service.hpp"

#include <array>

#include "shell/core/gobject_ptr.hpp"
#include "shell/services/window_state_gtk.hpp"

namespace shell::services {

// One tracked window: its handlers, undone with it, and a pending idle read. Events are read
// from an idle callback because GTK updates the window's own idea of its size after the
// handlers of the event have run.
struct WindowStateService::Tracked {
    WindowStateService* service;
    std::string label;
    GObjectPtr<GtkWindow> window;
    std::array<gulong, 5> handlers{};
    guint idle = 0;

    ~Tracked() {
        if (idle) g_source_remove(idle);
        for (gulong h : handlers)
            if (h) g_signal_handler_disconnect(window.get(), h);
    }

    void read_now() { service->record(label, capture(window.get())); }
};

namespace {

using Tracked = WindowStateService::Tracked;

gboolean on_idle(gpointer data) noexcept {
    auto* t = static_cast<Tracked*>(data);
    t->idle = 0;
    t->read_now();
    return G_SOURCE_REMOVE;
}

void schedule(Tracked* t) {
    if (!t->idle) t->idle = g_idle_add(on_idle, t);
}

gboolean on_event(GtkWidget*, GdkEvent*, gpointer data) noexcept {
    schedule(static_cast<Tracked*>(data));
    return FALSE;
}

void on_shown_or_hidden(GtkWidget*, gpointer data) noexcept {
    schedule(static_cast<Tracked*>(data));
}

}  // namespace

WindowStateService::WindowStateService(const std::string& folder)
    : path_(window_state_path(folder)), states_(WindowStateFile::load(path_)) {}

WindowStateService::~WindowStateService() = default;

void WindowStateService::track(const std::string& label, GtkWindow* window) {
    forget(label);
    if (auto saved = states_.find(label); saved != states_.end()) restore(window, saved->second);
    auto t = std::make_unique<Tracked>();
    t->service = this;
    t->label = label;
    t->window = GObjectPtr<GtkWindow>::ref(window);
    Tracked* raw = t.get();
    t->handlers = {
        g_signal_connect(window, "configure-event", G_CALLBACK(on_event), raw),
        g_signal_connect(window, "window-state-event", G_CALLBACK(on_event), raw),
        g_signal_connect(window, "show", G_CALLBACK(on_shown_or_hidden), raw),
        g_signal_connect(window, "hide", G_CALLBACK(on_shown_or_hidden), raw),
        g_signal_connect_swapped(
            window, "destroy",
            G_CALLBACK(+[](Tracked* t) noexcept { t->service->forget(t->label); }), raw),
    };
    tracked_[label] = std::move(t);
}

// Size and position are those of the window in its normal state, so that leaving maximised or
// fullscreen returns to them; a hidden window has no position worth keeping.
void WindowStateService::record(const std::string& label, const WindowState& now) {
    auto [it, fresh] = states_.try_emplace(label, now);
    if (fresh) return;
    WindowState& kept = it->second;
    if (now.visible && !now.maximized && !now.fullscreen) {
        kept.x = now.x;
        kept.y = now.y;
        kept.width = now.width;
        kept.height = now.height;
    }
    kept.maximized = now.maximized;
    kept.fullscreen = now.fullscreen;
    kept.visible = now.visible;
    kept.decorated = now.decorated;
}

void WindowStateService::forget(const std::string& label) {
    tracked_.erase(label);
}

std::optional<WindowState> WindowStateService::state(const std::string& label) const {
    auto it = states_.find(label);
    if (it == states_.end()) return std::nullopt;
    return it->second;
}

Result<> WindowStateService::save_now() {
    for (auto& [label, t] : tracked_) t->read_now();
    return WindowStateFile::save(path_, states_);
}

}  // namespace shell::services
