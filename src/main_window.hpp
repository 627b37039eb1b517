#pragma once
// Bringing the main window forward, in-app paths, and the click-through of notifications.

#include <optional>
#include <string>
#include <string_view>

#include "shell/app/app.hpp"
#include "shell/services/notifications.hpp"
#include "shell/support/url.hpp"

namespace vexa {

inline constexpr std::string_view kMainLabel = "main";

// Un-minimises, shows and focuses the window "main"; nothing when there is none. Any thread.
std::optional<shell::WindowHandle> bring_main_window_forward(const shell::App& app);

// The path joined onto AppUrl when it is a plain absolute path that stays on the application's
// origin; nothing otherwise.
std::optional<shell::url::Url> resolve_in_app_path(const shell::App& app, std::string_view path);

// The work posted to the main thread for one click on a notification.
struct TapTask {
    shell::App app;
    std::optional<std::string> path;
};

// The notification service's action listener (its own thread): a "tap" posts a TapTask.
void handle_notification_action(const shell::App& app,
                                const shell::services::NotificationAction& action);

// On the main thread: raises the window and, when the path still passes the check, opens it.
void open_tapped_notification(TapTask task);

}  // namespace vexa
