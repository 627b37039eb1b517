/*
 * Carries each window request to the main thread through request, which looks the window up by
 * label in the shared AppInner only when the task runs and settles the caller's completion with
 * that request's outcome. Label and tray-id lookups from any thread read the mirrors under
 * labels_mutex, not the main-thread-only maps. Tray menus, focus state and exit are likewise
 * handed to the main loop, and cleanup_before_exit runs each service's exit work before the tray
 * icon folders are removed.
 */
#include "shell/app/app.hpp"

#include <gtk/gtk.h>

#include "shell/app/internal/app_inner.hpp"
#include "shell/core/main_thread.hpp"
#include "shell/core/paths.hpp"
#include "shell/services/launcher_badge.hpp"
#include "shell/tray/icon_folder.hpp"

namespace shell {

// ---- WindowHandle ----------------------------------------------------------------------------

void WindowHandle::request(Action action, Completion<> done) const {
    // Shared by the posted task, the action's callback and the failure branch below, any of which
    // may settle the caller's outcome.
    SharedCompletion<> outcome(std::move(done));
    // inner_ is held by shared_ptr, so AppInner outlives the queued task even if every App handle
    // is dropped meanwhile.
    auto posted =
        run_on_main([inner = inner_, label = label_, action = std::move(action), outcome] {
            // windows is main-thread-only, which is why the lookup happens inside the task and not
            // at call time.
            auto it = inner->windows.find(label);
            if (it == inner->windows.end()) return outcome.settle(fail("the window is gone"));
            if (it->second->is_destroyed()) return outcome.settle(fail("the window is closed"));
            // The action settles through this callback; most actions do it before returning,
            // set_cookie only when the cookie store answers.
            action(*it->second, [outcome](Result<> r) { outcome.settle(std::move(r)); });
        });
    // When the task cannot be posted, the caller still gets an outcome, carrying the posting
    // error.
    if (!posted) outcome.settle(fail(posted.error()));
}

void WindowHandle::unminimize(Completion<> done) const {
    request(
        [](webview::WebViewWindow& w, Completion<> d) {
            w.unminimize();
            d.settle({});
        },
        std::move(done));
}

void WindowHandle::show(Completion<> done) const {
    request(
        [](webview::WebViewWindow& w, Completion<> d) {
            w.show();
            d.settle({});
        },
        std::move(done));
}

void WindowHandle::set_focus(Completion<> done) const {
    request(
        [inner = inner_](webview::WebViewWindow& w, Completion<> d) {
            std::optional<std::string> token;
            {
                std::lock_guard lock(inner->token_mutex);
                // exchange takes the token and clears it, so each activation token serves a single
                // focus request; a second request presents with nullopt.
                token = std::exchange(inner->activation_token, std::nullopt);
            }
            w.present(std::move(token));
            d.settle({});
        },
        std::move(done));
}

void WindowHandle::hide(Completion<> done) const {
    request(
        [inner = inner_, label = label_](webview::WebViewWindow& w, Completion<> d) {
            w.hide();
            App app = AppAccess::app(inner);
            // Services hear of the hide after it happened, in registration order, with the
            // window's label.
            for (auto& p : inner->plugins) p->window_hidden(app, label);
            d.settle({});
        },
        std::move(done));
}

void WindowHandle::navigate(const url::Url& url, Completion<> done) const {
    request([url](webview::WebViewWindow& w, Completion<> d) { d.settle(w.navigate(url)); },
            std::move(done));
}

void WindowHandle::eval(std::string script, Completion<> done) const {
    request([script = std::move(script)](webview::WebViewWindow& w,
                                         Completion<> d) { d.settle(w.evaluate(script)); },
            std::move(done));
}

void WindowHandle::set_cookie(webview::Cookie cookie, Completion<> done) const {
    request([cookie = std::move(cookie)](webview::WebViewWindow& w,
                                         Completion<> d) { w.set_cookie(cookie, std::move(d)); },
            std::move(done));
}

Result<bool> WindowHandle::is_focused() const {
    bool active = false;
    bool found = false;
    // Locals are captured by reference, which holds only because this call waits for the lambda to
    // finish.
    auto r = run_on_main_and_wait([&] {
        auto it = inner_->windows.find(label_);
        if (it == inner_->windows.end()) return;
        found = true;
        active = it->second->is_active();
    });
    // A failed wait and a missing window are reported as different errors.
    if (!r) return fail(r.error());
    if (!found) return fail("the window is gone");
    return active;
}

void WindowHandle::set_badge_count(std::optional<int64_t> count, std::string desktop_entry,
                                   Completion<> done) const {
    SharedCompletion<> outcome(std::move(done));
    // On the main thread, so that the bus's answers come back there.
    auto posted = run_on_main([count, entry = std::move(desktop_entry), outcome] {
        services::set_launcher_badge(entry, count,
                                     [outcome](Result<> r) { outcome.settle(std::move(r)); });
    });
    if (!posted) outcome.settle(fail(posted.error()));
}

// ---- App ---------------------------------------------------------------------------------------

const AppContext& App::context() const {
    return inner_->context;
}
const std::vector<std::string>& App::args() const {
    return inner_->argv;
}
EventBus& App::events() const {
    return inner_->events;
}
StateRegistry& App::registry() const {
    return inner_->registry;
}

std::optional<WindowHandle> App::webview_window(std::string_view label) const {
    std::lock_guard lock(inner_->labels_mutex);
    auto it = inner_->window_labels.find(label);
    // A label mapped to false (its web views do not carry the window's label) is treated the same
    // as an unknown label.
    if (it == inner_->window_labels.end() || !it->second) return std::nullopt;
    return WindowHandle(inner_, std::string(label));
}

bool App::has_tray(std::string_view id) const {
    std::lock_guard lock(inner_->labels_mutex);
    return inner_->tray_ids.contains(id);
}

Result<> App::set_tray_menu(std::string_view id, tray::Menu menu) const {
    // Preset to the failure, so it stands when the task finds no tray with this id.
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
    // Without a given place, the icon folder is derived from the application identifier.
    if (options.icon_place.empty())
        options.icon_place = tray::icon_place(inner_->context.settings.identifier);
    auto icon = tray::TrayIcon::create(std::move(options));
    if (!icon) return fail(icon.error());
    // An existing tray with the same id is replaced and its old icon destroyed.
    inner_->trays[id] = std::move(*icon);
    // The mirror is updated only after the main-thread map, so has_tray never reports a tray that
    // set_tray_menu cannot find.
    std::lock_guard lock(inner_->labels_mutex);
    inner_->tray_ids.insert(id);
    return {};
}

Result<> App::add_capability(const acl::Capability& capability) const {
    return inner_->permissions->add_capability(capability);
}

void App::spawn(std::function<void()> task) const {
    inner_->pool.spawn(std::move(task));
}

Result<std::filesystem::path> App::download_dir() const {
    return paths::user_dir("DOWNLOAD");
}

Result<> App::request_exit(int code) const {
    // Refused before run_app starts the loop and after it ends.
    if (!inner_->loop_running.load()) return fail("the main loop is not running");
    // Stored before the quit is posted, so run_app reads this code once gtk_main returns.
    inner_->exit_code.store(code);
    return post_to_main([] { gtk_main_quit(); });
}

void App::cleanup_before_exit() const {
    // Services' exit work runs in registration order, before the tray icon folders go.
    for (auto& p : inner_->plugins) p->before_exit(*this);
    tray::remove_icon_folders();
}

}  // namespace shell
