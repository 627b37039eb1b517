#include "src/page_commands.hpp"

#include <fmt/format.h>

#include "shell/services/notifications.hpp"
#include "shell/support/args.hpp"
#include "src/logic/text_limits.hpp"
#include "src/logic/tray_labels.hpp"
#include "src/main_window.hpp"
#include "src/state_lookup.hpp"
#include "src/tray.hpp"

namespace vexa {
namespace {

using shell::arg;
using shell::webview::InvokeRequest;

void answer(InvokeRequest& req, const shell::Result<nlohmann::json>& result) {
    if (result) req.responder.resolve(*result);
    else req.responder.reject(result.error().text());
}

shell::Result<nlohmann::json> notify(const shell::App& app, const InvokeRequest& req) {
    auto title = arg<std::string>(req.args, req.command, "title");
    if (!title) return shell::fail(title.error());
    auto body = arg<std::string>(req.args, req.command, "body");
    if (!body) return shell::fail(body.error());
    auto path = arg<std::optional<std::string>>(req.args, req.command, "path");
    if (!path) return shell::fail(path.error());

    // The page is in front of the user already: a failed focus query lets the notification through.
    if (auto window = app.webview_window(kMainLabel)) {
        auto active = window->is_focused();
        if (active && *active) return nlohmann::json();
    }
    shell::services::Notification n;
    n.title = truncate_chars(*title);
    if (!body->empty()) n.body = truncate_chars(*body);
    if (*path && resolve_in_app_path(app, **path)) n.extra["path"] = **path;
    auto shown = app.notifications().show(n);
    if (!shown) return shell::fail(shown.error());
    return nlohmann::json();
}

shell::Result<nlohmann::json> set_badge(const shell::App& app, const InvokeRequest& req) {
    auto count = arg<uint32_t>(req.args, req.command, "count");
    if (!count) return shell::fail(count.error());
    auto window = app.webview_window(kMainLabel);
    if (!window) return shell::fail("no main window");
    std::optional<int64_t> value;
    if (*count != 0) value = static_cast<int64_t>(*count);
    auto sent = window->set_badge_count(value, fmt::format("{}.desktop", app.context().identity.name));
    if (!sent) return shell::fail(sent.error());
    return nlohmann::json();
}

shell::Result<nlohmann::json> update_ready(const shell::App& app) {
    auto pending = get_updates_state(app).pending();
    return pending ? nlohmann::json(*pending) : nlohmann::json();
}

shell::Result<nlohmann::json> set_tray_menu(const shell::App& app, const InvokeRequest& req) {
    auto labels = shell::arg_with<TrayLabels>(req.args, req.command, "labels", decode_tray_labels);
    if (!labels) return shell::fail(labels.error());
    auto decisions = arg<bool>(req.args, req.command, "decisions");
    if (!decisions) return shell::fail(decisions.error());
    if (store_tray_labels(get_tray_state(app), clean_tray_labels(*labels), *decisions))
        refresh_tray_menu(app);
    return nlohmann::json();
}

shell::Result<nlohmann::json> restart_to_update(const shell::App& app) {
    if (!get_updates_state(app).pending()) return shell::fail("no update is waiting");
    auto restarted = app.restart();  // returns only when the program could not be started
    return shell::fail(restarted.error());
}

}  // namespace

bool dispatch_command(const shell::App& app, InvokeRequest& req) {
    const std::string& c = req.command;
    if (c == "notify") answer(req, notify(app, req));
    else if (c == "set_badge") answer(req, set_badge(app, req));
    else if (c == "update_ready") answer(req, update_ready(app));
    else if (c == "set_tray_menu") answer(req, set_tray_menu(app, req));
    else if (c == "restart_to_update") answer(req, restart_to_update(app));
    else return false;
    return true;
}

}  // namespace vexa
