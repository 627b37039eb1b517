#include "src/main_window.hpp"

#include "shell/core/main_thread.hpp"
#include "src/logic/in_app_path.hpp"
#include "src/report_failure.hpp"
#include "src/state_lookup.hpp"

namespace vexa {

std::optional<shell::WindowHandle> bring_main_window_forward(const shell::App& app) {
    auto window = app.webview_window(kMainLabel);
    if (!window) return std::nullopt;
    // Each request regardless of how the one before went. Unreported: a failure leaves the
    // window where it was, which the user sees, and the navigation that may follow reports.
    window->unminimize();
    window->show();
    window->set_focus();
    return window;
}

std::optional<shell::url::Url> resolve_in_app_path(const shell::App& app, std::string_view path) {
    return check_in_app_path(get_app_url(app).url, path);
}

void handle_notification_action(const shell::App& app,
                                const shell::services::NotificationAction& action) {
    if (action.id != "tap") return;
    std::optional<std::string> path;
    if (action.data) {
        auto it = action.data->extra.find("path");
        if (it != action.data->extra.end() && it->second.is_string())
            path = it->second.get<std::string>();
    }
    // Refused only once the main loop has ended, when there is no window left to open.
    (void)shell::post_to_main([task = TapTask{app, std::move(path)}]() mutable {
        open_tapped_notification(std::move(task));
    });
}

void open_tapped_notification(TapTask task) {
    auto window = bring_main_window_forward(task.app);
    if (!window || !task.path) return;
    // The path travelled through the notification server: check it again before following it.
    if (auto target = resolve_in_app_path(task.app, *task.path))
        window->navigate(*target, report_failure("open the page in the main window"));
}

}  // namespace vexa
