#pragma once
// What the program hands the builder: its handler of page calls, its one window-event listener
// and its setup hook.

#include <functional>

#include "shell/support/error.hpp"
#include "shell/webview/invoke_channel.hpp"
#include "shell/webview/window_options.hpp"

namespace shell {

class App;
class WindowHandle;

// The program's page calls (every command not named "plugin:<service>|..."): true when the
// handler has taken the call and will answer it.
using InvokeHandler = std::function<bool(const App&, webview::InvokeRequest&)>;
using WindowEventListener = std::function<void(const WindowHandle&, webview::WindowEvent&)>;
using SetupHook = std::function<Result<>(const App&)>;

}  // namespace shell
