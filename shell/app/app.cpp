#include "shell/app/app.hpp"

#include <gtk/gtk.h>

#include "shell/app/app_inner.hpp"
#include "shell/core/main_thread.hpp"
#include "shell/core/paths.hpp"
#include "shell/services/launcher_badge.hpp"
#include "shell/tray/icon_folder.hpp"

namespace shell {

// ---- WindowHandle ----------------------------------------------------------------------------

Result<> WindowHandle::request(std::function<void(webview::WebViewWindow&)> fn) const {
    return run_on_main([inner = inner_, label = label_, fn = std::move(fn)] {
        auto it = inner->windows.find(label);
        if (it != inner->windows.end()) fn(*it->second);
    });
}

Result<> WindowHandle::unminimize() const {
    return request([](webview::WebViewWindow& w) { w.unminimize(); });
}

Result<> WindowHandle::show() const {
    return request([](webview::WebViewWindow& w) { w.show(); });
}

Result<> WindowHandle::set_focus() const {
    return request([inner = inner_](webview::WebViewWindow& w) {
        std::optional<std::string> token;
        {
            std::lock_guard lock(inner->token_mutex);
            token = std::exchange(inner->activation_token, std::nullopt);
        }
        w.present(std::move(token));
    });
}

Result<> WindowHandle::hide() const {
    return request([inner = inner_, label = label_](webview::WebViewWindow& w) {
        w.hide();
        App app(inner);
        for (auto& p : inner->plugins) p->window_hidden(app, label);
    });
}

Result<> WindowHandle::navigate(const url::Url& url) const {
    return request([url](webview::WebViewWindow& w) { (void)w.navigate(url); });
}

Result<> WindowHandle::eval(std::string script) const {
    return request([script = std::move(script)](webview::WebViewWindow& w) { w.evaluate(script); });
}

Result<> WindowHandle::set_cookie(webview::Cookie cookie) const {
    return request([cookie = std::move(cookie)](webview::WebViewWindow& w) { w.set_cookie(cookie); });
}

Result<bool> WindowHandle::is_focused() const {
    bool active = false;
    bool found = false;
    auto r = run_on_main_and_wait([&] {
        auto it = inner_->windows.find(label_);
        if (it == inner_->windows.end()) return;
        found = true;
        active = it->second->is_active();
    });
    if (!r) return fail(r.error());
    if (!found) return fail("the window is gone");
    return active;
}

Result<> WindowHandle::set_badge_count(std::optional<int64_t> count,
                                       std::string_view desktop_entry) const {
    return services::set_launcher_badge(desktop_entry, count);
}

// ---- App ---------------------------------------------------------------------------------------

const AppContext& App::context() const { return inner_->context; }
const std::vector<std::string>& App::args() const { return inner_->argv; }
EventBus& App::events() const { return inner_->events; }
StateRegistry& App::registry() const { return inner_->registry; }

std::optional<WindowHandle> App::webview_window(std::string_view label) const {
    std::lock_guard lock(inner_->labels_mutex);
    auto it = inner_->window_labels.find(label);
    if (it == inner_->window_labels.end() || !it->second) return std::nullopt;
    return WindowHandle(inner_, std::string(label));
}

bool App::has_tray(std::string_view id) const {
    std::lock_guard lock(inner_->labels_mutex);
    return inner_->tray_ids.contains(id);
}

Result<> App::set_tray_menu(std::string_view id, tray::Menu menu) const {
    Result<> outcome = fail("no tray icon " + std::string(id));
    auto posted = run_on_main_and_wait([&] {
        auto it = inner_->trays.find(id);
        if (it != inner_->trays.end()) outcome = it->second->set_menu(menu);
    });
    if (!posted) return posted;
    return outcome;
}

Result<> App::create_tray(tray::TrayOptions options) const {
    std::string id = options.id;
    if (options.icon_place.empty())
        options.icon_place = tray::icon_place(inner_->context.settings.identifier);
    auto icon = tray::TrayIcon::create(std::move(options));
    if (!icon) return fail(icon.error());
    inner_->trays[id] = std::move(*icon);
    std::lock_guard lock(inner_->labels_mutex);
    inner_->tray_ids.insert(id);
    return {};
}

Result<> App::add_capability(const acl::Capability& capability) const {
    return inner_->permissions->add_capability(capability);
}

void App::spawn(std::function<void()> task) const { inner_->pool.spawn(std::move(task)); }

Result<std::filesystem::path> App::download_dir() const { return paths::user_dir("DOWNLOAD"); }

Result<> App::request_exit(int code) const {
    if (!inner_->loop_running.load()) return fail("the main loop is not running");
    inner_->exit_code.store(code);
    return post_to_main([] { gtk_main_quit(); });
}

void App::cleanup_before_exit() const {
    for (auto& p : inner_->plugins) p->before_exit(*this);
    tray::remove_icon_folders();
}

}  // namespace shell
