#include "shell/services/window_state_tracker.hpp"

#include <array>

#include "shell/core/gobject_ptr.hpp"
#include "shell/core/signal_connection.hpp"
#include "shell/services/window_state_gtk.hpp"

namespace shell::services {

// One tracked window: its handlers, undone with it, and a pending idle read. Events are read
// from an idle callback, after GTK has taken in the new size and state, and several events of
// one change are read once.
struct WindowStateTracker::Tracked {
    WindowStateTracker* tracker;
    std::string label;
    GObjectPtr<GtkWindow> window;
    std::array<SignalConnection, 3> handlers;
    guint idle = 0;

    void read_now() { tracker->read(label, window.get()); }

    ~Tracked() {
        if (idle) g_source_remove(idle);
    }
};

namespace {

using Tracked = WindowStateTracker::Tracked;

gboolean on_idle(gpointer data) noexcept;

gboolean on_event(GtkWidget*, GdkEvent*, gpointer data) noexcept {
    auto* t = static_cast<Tracked*>(data);
    if (!t->idle) t->idle = g_idle_add(on_idle, t);
    return FALSE;
}

}  // namespace

WindowStateTracker::WindowStateTracker(WindowStates saved) : states_(std::move(saved)) {}

WindowStateTracker::~WindowStateTracker() = default;

void WindowStateTracker::track(const std::string& label, GtkWindow* window) {
    forget(label);
    // Until the window shows in its normal state, its normal geometry is the one it starts with.
    WindowState start = observe(window);
    if (auto saved = states_.find(label); saved != states_.end()) {
        WindowState applied = restore(window, saved->second);
        start.x = applied.x;
        start.y = applied.y;
        if (applied.width > 0 && applied.height > 0) {
            start.width = applied.width;
            start.height = applied.height;
        }
    }
    states_[label] = start;

    auto t = std::make_unique<Tracked>();
    t->tracker = this;
    t->label = label;
    t->window = GObjectPtr<GtkWindow>::ref(window);
    Tracked* raw = t.get();
    t->handlers = {
        SignalConnection(window,
                         g_signal_connect(window, "configure-event", G_CALLBACK(on_event), raw)),
        SignalConnection(window,
                         g_signal_connect(window, "window-state-event", G_CALLBACK(on_event), raw)),
        SignalConnection(window, g_signal_connect_swapped(window, "destroy",
                                                          G_CALLBACK(+[](Tracked* gone) noexcept {
                                                              gone->tracker->forget(gone->label);
                                                          }),
                                                          raw)),
    };
    tracked_[label] = std::move(t);
}

void WindowStateTracker::read(const std::string& label, GtkWindow* window) {
    WindowState now = observe(window);
    // Before the first map GTK reports the size it will ask for, not one the window had.
    if (!gtk_widget_get_mapped(GTK_WIDGET(window))) now.visible = false;
    follow(states_[label], now);
}

void WindowStateTracker::forget(const std::string& label) {
    tracked_.erase(label);
}

WindowStates WindowStateTracker::snapshot() {
    for (auto& [label, t] : tracked_) t->read_now();
    return states_;
}

namespace {

gboolean on_idle(gpointer data) noexcept {
    auto* t = static_cast<Tracked*>(data);
    t->idle = 0;
    t->read_now();
    return G_SOURCE_REMOVE;
}

}  // namespace

}  // namespace shell::services
