#pragma once
// What the shell's own services and commands reach of an App beyond the program's handle, and
// what the App asks of the services in turn.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app/app.hpp"
#include "shell/app/plugin.hpp"
#include "shell/webview/webview_window.hpp"

namespace shell {

// The web-view window labelled `label` (also once it is closed), or null. Main thread only.
webview::WebViewWindow* find_window(const App& app, std::string_view label);

// The registered services, in registration order.
const std::vector<std::unique_ptr<Plugin>>& plugins(const App& app);

// The registered service of type P, or null.
template <class P>
P* find_plugin(const App& app) {
    for (const auto& p : plugins(app))
        if (auto* typed = dynamic_cast<P*>(p.get())) return typed;
    return nullptr;
}

// Keeps the activation token a notification server sent with a click, for the next focus
// request. Any thread.
void keep_activation_token(const App& app, std::string token);

// An App that does not keep the shell alive, for work that may finish after it.
class WeakApp {
  public:
    explicit WeakApp(const App& app);
    // The App while the shell is alive, or nothing.
    std::optional<App> lock() const;

  private:
    std::weak_ptr<AppInner> inner_;
};

// The arguments a restart starts the program with: this run's, without the links of the
// deep-link service's schemes.
std::vector<std::string> restart_arguments(const App& app);

}  // namespace shell
