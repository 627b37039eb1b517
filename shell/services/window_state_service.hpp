#pragma once
// Keeps the state of windows by label: restores a window from the saved file when it is
// tracked, follows its changes in memory, and writes them out when asked. Main thread only.

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/services/window_state.hpp"

namespace shell::services {

class WindowStateService {
  public:
    // Reads `folder`/.window-state.json at once.
    explicit WindowStateService(const std::string& folder);
    ~WindowStateService();
    WindowStateService(const WindowStateService&) = delete;
    WindowStateService& operator=(const WindowStateService&) = delete;

    // Restores the window when a state is saved for `label`, then records its changes. A label
    // tracked again follows the new window.
    void track(const std::string& label, GtkWindow* window);

    // The state known for `label`: saved, or recorded since. The caller shows a restored window
    // only when this says it was visible.
    std::optional<WindowState> state(const std::string& label) const;

    // Writes the state of every window known, tracked ones read afresh.
    Result<> save_now();

    const std::string& path() const { return path_; }

    struct Tracked;

  private:
    void record(const std::string& label, const WindowState& now);
    void forget(const std::string& label);

    std::string path_;
    WindowStates states_;
    std::map<std::string, std::unique_ptr<Tracked>> tracked_;
};

}  // namespace shell::services
