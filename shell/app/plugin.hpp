#pragma once
// A service of the shell (single instance, deep links, notifications, ...). The builder
// initialises services in registration order; the first failure fails the build.

#include <optional>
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

    // settings: the service's entry in the plugin settings, or null. Services are initialised
    // before the display is opened, so init must not need one.
    virtual Result<> init(const App& app, const nlohmann::json& settings) = 0;

    // After init: an exit code when this process has nothing more to do (a second launch that
    // handed its arguments to the running instance). The build stops there and the process
    // ends with that code; no later service is initialised.
    virtual std::optional<int> exit_after_init() const { return std::nullopt; }

    // A command of this service ("is_permission_granted" for "plugin:notification|..."). False
    // when the service has no such command. Runs on the main thread, after the permission check.
    virtual bool handle_command(const App&, std::string_view, webview::InvokeRequest&) {
        return false;
    }

    // Window life-cycle notes the window-state service listens to (main thread).
    virtual void window_created(const App&, std::string_view /*label*/) {}
    virtual void window_hidden(const App&, std::string_view /*label*/) {}

    // Before the process ends (exit or restart); main thread.
    virtual void before_exit(const App&) {}

    // The end that before_exit prepared for did not come (a restart could not start the new
    // program): take back what was given up. Main thread.
    virtual Result<> exit_cancelled(const App&) { return {}; }
};

}  // namespace shell
