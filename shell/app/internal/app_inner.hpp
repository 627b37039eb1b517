#pragma once
// What an App handle shares. Windows and trays are touched on the main thread only; their
// labels are mirrored under a lock so that lookups work from any thread. Only the App's own
// implementation sees this; the services reach the App through service_access.hpp.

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
#include "shell/app/app.hpp"
#include "shell/app/hooks.hpp"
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
};

// Between an App handle and what it shares.
class AppAccess {
  public:
    static App app(std::shared_ptr<AppInner> inner) { return App(std::move(inner)); }
    static const std::shared_ptr<AppInner>& inner(const App& app) { return app.inner_; }
};

}  // namespace shell
