#pragma once
// The application handle: cheap to copy and usable from any thread. Window, tray and menu work
// is carried to the main thread; lookups by label or id, state, events and services are here.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/acl/capability.hpp"
#include "shell/core/app_context.hpp"
#include "shell/core/completion.hpp"
#include "shell/core/events.hpp"
#include "shell/core/state_registry.hpp"
#include "shell/support/error.hpp"
#include "shell/support/url.hpp"
#include "shell/tray/tray_icon.hpp"
#include "shell/webview/webview_window.hpp"

namespace shell {

namespace services {
class NotificationService;
class DeepLinkService;
}  // namespace services
namespace updater {
class UpdaterBuilder;
}

struct AppInner;
class AppAccess;
class App;

// A web-view window found by label. Each request runs on the main thread: at once when the
// caller is there, otherwise posted. `done` settles on the main thread with the request's own
// outcome ("the window is gone" when the window was closed before the request ran); on the main
// thread it has settled when the call returns, except for a cookie, which settles when the store
// has answered. Leave `done` out when nobody needs the outcome.
class WindowHandle {
  public:
    const std::string& label() const { return label_; }

    void unminimize(Completion<> done = {}) const;
    void show(Completion<> done = {}) const;
    // Raises and focuses the window; acts only when the window is visible and not minimised at
    // the moment the main thread handles the request.
    void set_focus(Completion<> done = {}) const;
    void hide(Completion<> done = {}) const;
    void navigate(const url::Url& url, Completion<> done = {}) const;
    // Hands the script to the web view; its own result is not awaited.
    void eval(std::string script, Completion<> done = {}) const;
    // Settles once the cookie store holds the cookie, or with the reason it does not.
    void set_cookie(webview::Cookie cookie, Completion<> done = {}) const;
    // Whether the window is the desktop's active window.
    Result<bool> is_focused() const;
    // The launcher badge of the desktop entry that shows this window (nullopt clears it);
    // settles once the update is written to the session bus.
    void set_badge_count(std::optional<int64_t> count, std::string desktop_entry,
                         Completion<> done = {}) const;

  private:
    friend class App;
    WindowHandle(std::shared_ptr<AppInner> inner, std::string label)
        : inner_(std::move(inner)), label_(std::move(label)) {}
    using Action = std::function<void(webview::WebViewWindow&, Completion<>)>;
    void request(Action action, Completion<> done) const;

    std::shared_ptr<AppInner> inner_;
    std::string label_;
};

class App {
  public:
    const AppContext& context() const;
    const std::vector<std::string>& args() const;

    template <class T>
    bool manage(std::unique_ptr<T> value) const {
        return registry().manage(std::move(value));
    }
    template <class T>
    T& state() const {
        return registry().template state<T>();
    }

    EventBus& events() const;

    // Main thread only.
    Result<WindowHandle> create_window(webview::WindowOptions options) const;
    // The web-view window whose web views all carry its label, or nothing.
    std::optional<WindowHandle> webview_window(std::string_view label) const;

    // Main thread only.
    Result<> create_tray(tray::TrayOptions options) const;
    bool has_tray(std::string_view id) const;
    // Replaces the tray's menu; from another thread the caller waits for the main thread.
    Result<> set_tray_menu(std::string_view id, tray::Menu menu) const;

    Result<> add_capability(const acl::Capability& capability) const;

    // Asks the main loop to end with this exit code.
    Result<> request_exit(int code) const;
    // Runs the services' exit work (window state) now; for an immediate exit.
    void cleanup_before_exit() const;
    // Starts the program file again (the AppImage when running from one) with the same
    // arguments, less the links of the deep-link service's schemes, and ends this process.
    // Returns only when the program cannot be started; the services have then taken back what
    // they gave up for the new process (the single-instance name) and the run goes on.
    Result<> restart() const;

    // Runs a detached task on the shell's worker pool.
    void spawn(std::function<void()> task) const;

    services::NotificationService& notifications() const;
    services::DeepLinkService& deep_link() const;
    Result<> open_url(std::string_view url) const;
    Result<updater::UpdaterBuilder> updater_builder() const;

    // The user's Downloads folder ("unknown path" when the desktop names none).
    Result<std::filesystem::path> download_dir() const;

  private:
    // The builder makes Apps and the shell's own code reaches past them (shell/app/internal).
    friend class AppAccess;
    explicit App(std::shared_ptr<AppInner> inner) : inner_(std::move(inner)) {}

    StateRegistry& registry() const;
    std::shared_ptr<AppInner> inner_;
};

}  // namespace shell
