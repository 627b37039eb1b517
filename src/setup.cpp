/*
 * Turns the built shell into the running client, in numbered steps. It grants the hosted origin
 * the page commands and opens the main window on the embedded page, with the bridge script and its
 * navigation, new-window and download handlers. It then sets the desktop cookie and navigates to
 * the base URL. Next it registers the three state values, the tray icon, the notification
 * listener, the update thread and deep-link routing, in that order. A failure with the window,
 * navigation or tray is returned as an error; a failure with the capability or the thread stops
 * the program.
 */
#include "src/setup.hpp"

#include <cstdio>
#include <memory>
#include <thread>

#include "context/tray_icon.hpp"
#include "shell/services/deep_link.hpp"
#include "shell/services/notifications.hpp"
#include "shell/support/asset_scheme.hpp"
#include "shell/support/fatal.hpp"
#include "src/deep_link_routes.hpp"
#include "src/downloads.hpp"
#include "src/logic/bridge_script.hpp"
#include "src/main_window.hpp"
#include "src/navigation_rules.hpp"
#include "src/state_lookup.hpp"
#include "src/tray.hpp"
#include "src/update_service.hpp"

namespace vexa {
namespace {

// Applies only to remote pages that match the pattern and only in the main window; the permissions
// match the five page commands plus the notification permission query.
shell::acl::Capability hosted_app_capability(const std::string& pattern) {
    shell::acl::Capability c;
    c.identifier = "hosted-app";
    c.local = false;
    c.remote_urls = {pattern};
    c.windows = {std::string(kMainLabel)};
    c.permissions = {"allow-notify",
                     "allow-set-badge",
                     "allow-set-tray-menu",
                     "allow-update-ready",
                     "allow-restart-to-update",
                     "notification:allow-is-permission-granted"};
    return c;
}

shell::webview::WindowOptions main_window_options(const shell::App& app,
                                                  const shell::url::Url& base,
                                                  const std::string& origin, std::string script) {
    shell::webview::WindowOptions o;
    o.label = std::string(kMainLabel);
    o.webview_label = std::string(kMainLabel);
    o.title = "vexa";
    o.width = 1280;
    o.height = 820;
    o.min_width = 900;
    o.min_height = 600;
    // The window first loads the embedded index page over the asset scheme; the hosted application
    // is reached later, by setup's navigate.
    o.first_url = fmt::format("{}://{}/index.html", shell::kAssetScheme, shell::kAssetHost);
    o.main_frame_scripts = {std::move(script)};
    // The origin that "hosted-app" grants: the only remote pages that get the invoke key.
    o.invoke_origins = {origin};
    // One NavigationHandlers is shared by both handlers through the shared_ptr, so they keep a
    // single hand-off limit and a single copy of base.
    auto rules = std::make_shared<NavigationHandlers>(NavigationHandlers{app, base, {}});
    o.on_navigation = [rules](const shell::url::Url& target,
                              const shell::webview::NavigationInfo& info) {
        return filter_navigation(*rules, target, info);
    };
    o.on_new_window = [rules](const shell::url::Url& target,
                              const shell::webview::WindowFeatures& f,
                              const shell::webview::NavigationInfo& info) {
        return redirect_new_window(*rules, target, f, info);
    };
    // A single DownloadPlacer lives as long as the download handler and serves every download in
    // the window.
    auto placer = std::make_shared<DownloadPlacer>();
    o.on_download = [app, placer](shell::webview::DownloadEvent& e) {
        return place_download(app, *placer, e);
    };
    return o;
}

shell::webview::Cookie desktop_cookie(const shell::url::Url& base) {
    shell::webview::Cookie c;
    c.name = "vexa_desktop";
    c.value = "1";
    // The domain falls back to "localhost" both when the base has no host and when the host is
    // empty.
    c.domain = base.host().value_or("localhost");
    if (c.domain.empty()) c.domain = "localhost";
    c.path = "/";
    // 31536000 seconds is 365 days.
    c.max_age = 31536000;
    c.secure = false;
    c.http_only = false;
    c.same_site = shell::webview::SameSite::Lax;
    return c;
}

shell::Result<> create_tray_icon(const shell::App& app) {
    shell::tray::TrayOptions t;
    t.id = std::string(kTrayId);
    auto png = tray_icon_png();
    // The icon bytes are copied into a vector that the tray options own.
    t.png = std::vector<uint8_t>(png.begin(), png.end());
    t.tooltip = "vexa";
    auto menu = build_tray_menu(app);
    // If the menu cannot be built, the tray is not created and the error goes back to the caller.
    if (!menu) return shell::fail(menu.error());
    t.menu = std::move(*menu);
    t.on_menu_item = [app](const std::string& id) { handle_tray_menu_item(app, id); };
    return app.create_tray(std::move(t));
}

void route_start_links(const shell::App& app, const shell::url::Url& base) {
    auto links = app.deep_link().current_links();
    // Nothing is routed when the links cannot be read; any link text that does not parse is
    // skipped.
    if (!links) return;
    for (const auto& text : *links) {
        if (auto link = shell::url::Url::parse(text)) route_deep_link(app, *link, base);
    }
}

}  // namespace

shell::Result<> setup_shell(const shell::App& app, shell::url::Url base) {
    // 1. Origin.
    std::string origin = origin_text(base);
    // 2. The hosted application's pages in "main" may call the page commands.
    if (auto added = app.add_capability(hosted_app_capability(remote_pattern(origin))); !added)
        shell::fatal(added.error().text());
    // 3. The main window, first on the embedded page, with the bridge script.
    std::string script = bridge_script(origin, app.context().identity.version.to_string());
    auto window = app.create_window(main_window_options(app, base, origin, std::move(script)));
    if (!window) return shell::fail(window.error());
    // 4. The desktop cookie, stored before the first request to the hosted application: the
    // navigation below waits for the write. The store answers later; setup goes on meanwhile.
    window->set_cookie(desktop_cookie(base), [](shell::Result<> set) {
        if (!set)
            std::fprintf(stderr, "could not set the desktop cookie: %s\n",
                         set.error().text().c_str());
    });
    // 5. Off to the hosted application. On the main thread the request has settled on return.
    shell::Result<> went = shell::fail("the navigation was not answered");
    // went starts as a failure, so a navigate that never calls back counts as one.
    window->navigate(base, [&went](shell::Result<> r) { went = std::move(r); });
    if (!went) return shell::fail(went.error());
    // 6. State.
    app.manage(std::make_unique<AppUrl>(AppUrl{base}));
    app.manage(std::make_unique<TrayState>());
    app.manage(std::make_unique<Updates>());
    // 7. Tray icon.
    if (auto tray = create_tray_icon(app); !tray) return tray;
    // 8. Notification taps.
    app.notifications().add_listener([app](const shell::services::NotificationAction& a) {
        handle_notification_action(app, a);
    });
    // 9. Update thread.
    try {
        // The thread is detached and keeps its own copy of app.
        std::thread([app] { update_thread_entry(app); }).detach();
    } catch (const std::system_error&) {
        // std::thread throws system_error when the thread cannot be started.
        shell::fatal("failed to spawn thread");
    }
    // 10. Links opened later.
    app.events().listen("deep-link://new-url",
                        [app, base](const shell::Event& e) { route_opened_links(app, e, base); });
    // 11. Links present at start.
    route_start_links(app, base);
    // Returning success ends setup; the deep-link listener and the update thread keep working
    // after it.
    return {};
}

}  // namespace vexa
