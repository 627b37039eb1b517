/*
 * Carries out the page commands that reach the invoke channel. dispatch_command matches the
 * command name. It either settles the request at once through answer, from a Result, or, for
 * notify and set_badge, hands the responder to answer_later so that a later completion settles it.
 * A missing or malformed argument rejects the call with the argument parser's text. State comes
 * from the registry lookups, so these commands need setup to have registered it first.
 */
#include "src/page_commands.hpp"

#include <fmt/format.h>

#include <functional>
#include <memory>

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
    if (result)
        req.responder.resolve(*result);
    else
        req.responder.reject(result.error().text());
}

// Settles the page's call from an outcome that comes later, in this (the main) thread.
std::function<void(shell::Result<>)> answer_later(InvokeRequest& req) {
    // The responder moves into a shared_ptr so the returned function can be copied into callbacks;
    // req.responder is left moved-from, so nothing may answer through req afterwards.
    auto responder = std::make_shared<shell::webview::Responder>(std::move(req.responder));
    return [responder](shell::Result<> outcome) {
        if (outcome)
            responder->resolve(nlohmann::json());
        else
            responder->reject(outcome.error().text());
    };
}

// Answers when the notification server has: nothing here waits for it.
void notify(const shell::App& app, InvokeRequest& req) {
    auto title = arg<std::string>(req.args, req.command, "title");
    // Each failed argument rejects the call and stops; arguments after it are not read.
    if (!title) return req.responder.reject(title.error().text());
    auto body = arg<std::string>(req.args, req.command, "body");
    if (!body) return req.responder.reject(body.error().text());
    auto path = arg<std::optional<std::string>>(req.args, req.command, "path");
    if (!path) return req.responder.reject(path.error().text());

    // The page is in front of the user already: a failed focus query lets the notification through.
    if (auto window = app.webview_window(kMainLabel)) {
        auto active = window->is_focused();
        // When the main window is focused, the call resolves with null and no notification is
        // shown.
        if (active && *active) return req.responder.resolve(nlohmann::json());
    }
    shell::services::Notification n;
    n.title = truncate_chars(*title);
    // An empty body is left unset rather than sent as empty text.
    if (!body->empty()) n.body = truncate_chars(*body);
    // The path goes along only when it passes the in-app check now; otherwise the notification
    // still shows, without a path, and a tap only raises the window.
    if (*path && resolve_in_app_path(app, **path)) n.extra["path"] = **path;
    app.notifications().show(
        std::move(n), [answer = answer_later(req)](shell::Result<uint32_t> shown) {
            // Only success or failure reaches the page; the notification number the server
            // returned is dropped.
            answer(shown ? shell::Result<>() : shell::Result<>(shell::fail(shown.error())));
        });
}

void set_badge(const shell::App& app, InvokeRequest& req) {
    auto count = arg<uint32_t>(req.args, req.command, "count");
    if (!count) return req.responder.reject(count.error().text());
    auto window = app.webview_window(kMainLabel);
    if (!window) return req.responder.reject("no main window");
    std::optional<int64_t> value;
    // A count of zero is sent as no value rather than as 0.
    if (*count != 0) value = static_cast<int64_t>(*count);
    // The desktop entry name is built from the identity name, so a name of "vexa" gives
    // "vexa.desktop".
    window->set_badge_count(value, fmt::format("{}.desktop", app.context().identity.name),
                            answer_later(req));
}

shell::Result<nlohmann::json> update_ready(const shell::App& app) {
    auto pending = get_updates_state(app).pending();
    // The page gets the waiting version as a JSON string, or null when no update waits.
    return pending ? nlohmann::json(*pending) : nlohmann::json();
}

shell::Result<nlohmann::json> set_tray_menu(const shell::App& app, const InvokeRequest& req) {
    auto labels = shell::arg_with<TrayLabels>(req.args, req.command, "labels", decode_tray_labels);
    if (!labels) return shell::fail(labels.error());
    auto decisions = arg<bool>(req.args, req.command, "decisions");
    if (!decisions) return shell::fail(decisions.error());
    // The menu is rebuilt only when storing reports a change; the call resolves with null either
    // way.
    if (store_tray_labels(get_tray_state(app), clean_tray_labels(*labels), *decisions))
        refresh_tray_menu(app);
    return nlohmann::json();
}

shell::Result<nlohmann::json> restart_to_update(const shell::App& app) {
    if (!get_updates_state(app).pending()) return shell::fail("no update is waiting");
    // A waiting version is required first, so the page cannot trigger a plain restart.
    auto restarted = app.restart();  // returns only when the program could not be started
    return shell::fail(restarted.error());
}

}  // namespace

bool dispatch_command(const shell::App& app, InvokeRequest& req) {
    const std::string& c = req.command;
    if (c == "notify")
        notify(app, req);
    else if (c == "set_badge")
        set_badge(app, req);
    else if (c == "update_ready")
        answer(req, update_ready(app));
    else if (c == "set_tray_menu")
        answer(req, set_tray_menu(app, req));
    else if (c == "restart_to_update")
        answer(req, restart_to_update(app));
    else
        return false;
    // Reached only for the five handled names; every other name falls to the false branch and the
    // request is left for the shell.
    return true;
}

}  // namespace vexa
