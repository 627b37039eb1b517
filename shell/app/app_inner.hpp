#pragma once
// What an App handle shares. Windows and trays are touched on the main thread only; their
// labels are mirrored under a lock so that lookups work from any thread.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/acl/permission_state.hpp"
#include "shell/app/plugin.hpp"
#include "shell/core/app_context.hpp"
#include "shell/core/events.hpp"
#include "shell/core/state_registry.hpp"
#include "shell/core/task_pool.hpp"
#include "shell/tray/tray_icon.hpp"
#include "shell/webview/invoke_channel.hpp"
#include "shell/webview/web_context.hpp"
#include "shell/webview/webview_window.hpp"

namespace shell {

class App;
class WindowHandle;

using InvokeHandler = std::function<bool(const App&, webview::InvokeRequest&)>;
using WindowEventListener = std::function<void(const WindowHandle&, webview::WindowEvent&)>;
using SetupHook = std::function<Result<>(const App&)>;

struct AppInner {
    AppContext context;
    std::vector<std::string> argv;
    std::unique_ptr<webview::InvokeChannel> invoke_channel;

    StateRegistry registry;
    EventBus events;
    TaskPool pool{2};
    std::unique_ptr<acl::PermissionState> permissions;

    std::vector<std::unique_ptr<Plugin>> plugins;
    InvokeHandler invoke_handler;
    WindowEventListener window_listener;
    SetupHook setup_hook;

    // Main thread only.
    std::unique_ptr<webview::WebContext> web_context;
    std::map<std::string, std::unique_ptr<webview::WebViewWindow>, std::less<>> windows;
    std::map<std::string, std::unique_ptr<tray::TrayIcon>, std::less<>> trays;

    // Mirrors for other threads: web-view windows (label → whether its web views carry the
    // window's label) and tray ids.
    mutable std::mutex labels_mutex;
    std::map<std::string, bool, std::less<>> window_labels;
    std::set<std::string, std::less<>> tray_ids;

    // The activation token a notification server sent with its last click, used by the next
    // focus request so the window manager lets the window come forward.
    std::mutex token_mutex;
    std::optional<std::string> activation_token;

    std::atomic<int> exit_code{0};
    std::atomic<bool> loop_running{false};

    template <class P>
    P* find_plugin() const {
        for (const auto& p : plugins)
            if (auto* typed = dynamic_cast<P*>(p.get())) return typed;
        return nullptr;
    }
};

// The arguments a restart starts the program with: this run's, without the links of the
// deep-link service's schemes.
std::vector<std::string> restart_arguments(const AppInner& inner);

}  // namespace shell
