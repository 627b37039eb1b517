#pragma once
// Builds the shell: services in registration order, the invoke handler, one window-event
// listener and the setup hook; then runs the GTK main loop for the rest of the process.

#include <functional>
#include <memory>
#include <vector>

#include "shell/app/app.hpp"
#include "shell/app/app_inner.hpp"
#include "shell/app/plugin.hpp"

namespace shell {

enum class RunEvent { Ready, ExitRequested, Exit };

class Builder {
public:
    // Draws the per-process invoke key from the system's random source; a failure of that
    // source stops the program.
    Builder();

    Builder& service(std::unique_ptr<Plugin> plugin);
    Builder& invoke_handler(InvokeHandler handler);
    Builder& on_window_event(WindowEventListener listener);
    Builder& setup(SetupHook hook);

    // Creates the GTK main loop on the calling thread (which becomes the main thread) and
    // initialises the services in registration order; the first failure fails the build.
    Result<App> build(AppContext context);

private:
    std::shared_ptr<AppInner> inner_;
};

// Runs the main loop; at ready the setup hook runs once on the main thread (an error stops the
// program). When the loop ends, the services' exit work runs and the process exits with the
// requested code. Does not return.
[[noreturn]] void run_app(const App& app, const std::function<void(RunEvent)>& on_event);

}  // namespace shell
