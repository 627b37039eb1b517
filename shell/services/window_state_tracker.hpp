#pragma once
// Follows windows by label: puts a window's saved state back when it is tracked, and keeps its
// normal size and place as it changes, so that a window maximised or fullscreen when the state
// is saved still comes back to the geometry it had before. Main thread only.

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>

#include "shell/services/window_state.hpp"

namespace shell::services {

class WindowStateTracker {
  public:
    explicit WindowStateTracker(WindowStates saved);
    ~WindowStateTracker();
    WindowStateTracker(const WindowStateTracker&) = delete;
    WindowStateTracker& operator=(const WindowStateTracker&) = delete;

    // Restores the saved state of `label` (call it before the window is first shown, so the
    // window maps where it was), then follows the window. A label tracked again follows the new
    // window.
    void track(const std::string& label, GtkWindow* window);

    // Every state known: tracked windows read afresh, and the saved states of labels that have
    // no window in this run (destroyed ones keep their last state).
    WindowStates snapshot();

    struct Tracked;

  private:
    void read(const std::string& label, GtkWindow* window);
    void forget(const std::string& label);

    WindowStates states_;
    std::map<std::string, std::unique_ptr<Tracked>> tracked_;
};

}  // namespace shell::services
