#pragma once
// Builds the shell: services in registration order, the invoke handler, one window-event
// listener and the setup hook; then runs the GTK main loop for the rest of the process.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/app/app.hpp"
#include "shell/app/hooks.hpp"
#include "shell/app/plugin.hpp"

namespace shell {

enum class RunEvent { Ready, ExitRequested, Exit };

// What a build gives: the application, ready to run, or no application and the exit code of a
// process that has nothing more to do (a second launch that handed over its arguments).
struct Build {
    std::optional<App> app;
    int exit_code = 0;
};

class Builder {
  public:
    // Draws the per-process invoke key from the system's random source; a failure of that
    // source stops the program.
    Builder();

    Builder& service(std::unique_ptr<Plugin> plugin);
    Builder& invoke_handler(InvokeHandler handler);
    Builder& on_window_event(WindowEventListener listener);
    Builder& setup(SetupHook hook);

    // Initialises the services in registration order on the calling thread (which becomes the
    // main thread), then opens the display for the GTK main loop. The services come first so
    // that a second launch hands over its arguments also where there is no display. The first
    // failure fails the build.
    Result<Build> build(AppContext context);

  private:
    std::shared_ptr<AppInner> inner_;
};

// Runs the main loop; at ready the setup hook runs once on the main thread (an error stops the
// program). When the loop ends, the services' exit work runs and the exit code that was
// requested is returned, for the caller to end the process with.
int run_app(const App& app, const std::function<void(RunEvent)>& on_event);

}  // namespace shell
