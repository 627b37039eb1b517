/*
 * Opens a URL with the desktop's default application for its scheme and returns without waiting:
 * the scheme is parsed, its registered handler is looked up and launched once, and each failing
 * step is reported as an error naming it.
 */
#include "shell/services/opener.hpp"

#include <gio/gio.h>

#include <string>

#include "shell/core/gobject_ptr.hpp"

namespace shell::services {

Result<> open_url(std::string_view url) {
    const std::string text(url);
    GCharPtr scheme(g_uri_parse_scheme(text.c_str()));
    if (!scheme) return failf("not a URL: {}", text);
    auto app = GObjectPtr<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme(scheme.get()));
    if (!app) return failf("no application is registered for {}: links", scheme.get());
    // A one-node list on the stack pointing into text, used only during the launch call.
    GList uris{};
    uris.data = const_cast<char*>(text.c_str());
    ErrorPtr error;
    // Launching spawns the handler and returns; its life is its own.
    if (!g_app_info_launch_uris(app.get(), &uris, nullptr, error.out_param())) {
        return failf("could not start {}: {}", g_app_info_get_name(app.get()), error.text());
    }
    return {};
}

}  // namespace shell::services
