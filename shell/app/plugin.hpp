#pragma once
// A service of the shell (single instance, deep links, notifications, ...). The builder
// initialises services in registration order; the first failure fails the build.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/support/error.hpp"
#include "shell/webview/invoke_channel.hpp"

namespace shell {

class App;

class Plugin {
public:
    virtual ~Plugin() = default;

    // The service's name: its entry in the context's plugin settings and, after "plugin:", the
    // prefix of its commands ("plugin:notification|is_permission_granted").
    virtual std::string_view name() const = 0;

    // settings: the service's entry in the plugin settings, or null.
    virtual Result<> init(const App& app, const nlohmann::json& settings) = 0;

    // A command of this service ("is_permission_granted" for "plugin:notification|..."). False
    // when the service has no such command. Runs on the main thread, after the permission check.
    virtual bool handle_command(const App&, std::string_view, webview::InvokeRequest&) { return false; }

    // Window life-cycle notes the window-state service listens to (main thread).
    virtual void window_created(const App&, std::string_view /*label*/) {}
    virtual void window_hidden(const App&, std::string_view /*label*/) {}

    // Before the process ends (exit or restart); main thread.
    virtual void before_exit(const App&) {}
};

}  // namespace shell
