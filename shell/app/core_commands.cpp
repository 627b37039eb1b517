/*
 * Matches the calling page's (group, command) pair against the shell's own commands and answers
 * the request through its responder. Helpers return Result<json>, and answer resolves with the
 * value or rejects with the error text. Unmatched pairs return false and leave the request
 * unanswered for other handlers.
 */
#include "shell/app/core_commands.hpp"

#include <gtk/gtk.h>

#include "shell/app/app.hpp"
#include "shell/app/internal/service_access.hpp"
#include "shell/core/paths.hpp"
#include "shell/support/args.hpp"

namespace shell {
namespace {

using webview::InvokeRequest;

void answer(InvokeRequest& req, const Result<nlohmann::json>& r) {
    if (r)
        req.responder.resolve(*r);
    else
        req.responder.reject(r.error().text());
}

Result<nlohmann::json> resolve_directory(const InvokeRequest& req) {
    // Fails with the argument error when "directory" is absent or not a string.
    auto which = arg<std::string>(req.args, req.command, "directory");
    if (!which) return fail(which.error());
    if (*which == "config") return paths::config_home().string();
    if (*which == "data") return paths::data_home().string();
    if (*which == "cache") return paths::cache_home().string();
    if (*which == "download") {
        // The download folder can fail where the desktop names none; the other three always yield
        // a path.
        auto dir = paths::user_dir("DOWNLOAD");
        if (!dir) return fail(dir.error());
        return dir->string();
    }
    // Any other name, e.g. "desktop", rejects with "unknown directory desktop".
    return failf("unknown directory {}", *which);
}

Result<nlohmann::json> emit_event(const App& app, const InvokeRequest& req) {
    auto event = arg<std::string>(req.args, req.command, "event");
    if (!event) return fail(event.error());
    // A missing or unreadable payload is emitted as the text "null" rather than failing the call.
    auto payload = arg<nlohmann::json>(req.args, req.command, "payload");
    app.events().emit(*event, payload ? payload->dump() : std::string("null"));
    return nlohmann::json();
}

Result<nlohmann::json> window_query(const App& app, std::string_view command,
                                    const InvokeRequest& req) {
    // The window is the one the calling page belongs to, found by the request's window label.
    auto* window = find_window(app, req.window_label);
    if (!window) return fail("no such window");
    GtkWindow* w = window->gtk_window();
    // Any command other than "title" answers visibility; the dispatcher only passes "title" or
    // "is_visible".
    if (command == "title") {
        const char* title = gtk_window_get_title(w);
        // A window without a title answers an empty string.
        return std::string(title ? title : "");
    }
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w)));
}

}  // namespace

bool handle_core_command(const App& app, std::string_view group, std::string_view command,
                         InvokeRequest& req) {
    if (group == "app" && command == "version") {
        req.responder.resolve(app.context().identity.version.to_string());
    } else if (group == "app" && command == "name") {
        req.responder.resolve(app.context().settings.product_name);
    } else if (group == "path" && command == "resolve_directory") {
        answer(req, resolve_directory(req));
    } else if (group == "event" && command == "emit") {
        answer(req, emit_event(app, req));
    } else if (group == "window" && (command == "title" || command == "is_visible")) {
        answer(req, window_query(app, command, req));
    } else {
        // The request is left untouched so the caller can route it elsewhere.
        return false;
    }
    return true;
}

}  // namespace shell
