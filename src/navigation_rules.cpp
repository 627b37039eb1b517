/*
 * Decides what the main web view does with each navigation and new-window request, using a verdict
 * computed against the base URL. Targets that are allowed load in place, deep links are handed to
 * the router, and external targets go through hand_off. hand_off asks judge_hand_off, using the
 * hand-off record that both handlers share, before it opens the default browser. Refusals and
 * browser failures are printed on stderr, not returned to the caller.
 */
#include "src/navigation_rules.hpp"

#include <cstdio>

#include "src/deep_link_routes.hpp"
#include "src/main_window.hpp"
#include "src/report_failure.hpp"

namespace vexa {
namespace {

// An external target leaves for the desktop once per user's action, or within the limit.
void hand_off(NavigationHandlers& handlers, const shell::url::Url& target,
              const shell::webview::NavigationInfo& info) {
    // Judged with the gesture flags and the current time against handlers.hand_offs, the one
    // record both handlers use, so navigations and new windows count against the same limit.
    auto verdict = judge_hand_off(target, HandOffRequest{info.user_gesture, info.user_action},
                                  handlers.hand_offs, HandOffLimit::Clock::now());
    if (verdict == HandOff::Open) {
        open_in_browser(handlers.app, target);
        return;
    }
    std::fprintf(stderr, "%s\n", refused_hand_off_line(target.href(), verdict).c_str());
}

}  // namespace

bool filter_navigation(NavigationHandlers& handlers, const shell::url::Url& target,
                       const shell::webview::NavigationInfo& info) {
    switch (navigation_verdict(target, handlers.base)) {
        case NavigationVerdict::Allow:
            return true;
        case NavigationVerdict::RouteDeepLink:
            route_deep_link(handlers.app, target, handlers.base);
            // Returning false cancels the load in the web view; the router takes care of the link
            // instead.
            return false;
        case NavigationVerdict::OpenInBrowser:
            hand_off(handlers, target, info);
            return false;
    }
    // Reached only for a verdict value outside the three cases above, and it blocks the load.
    return false;
}

shell::webview::NewWindowAnswer redirect_new_window(NavigationHandlers& handlers,
                                                    const shell::url::Url& target,
                                                    const shell::webview::WindowFeatures&,
                                                    const shell::webview::NavigationInfo& info) {
    switch (new_window_verdict(target, handlers.base)) {
        case NewWindowVerdict::LoadInMain:
            if (auto window = handlers.app.webview_window(kMainLabel))
                window->navigate(target, report_failure("open the page in the main window"));
            break;
        case NewWindowVerdict::OpenInBrowser:
            hand_off(handlers, target, info);
            break;
        case NewWindowVerdict::Refuse:
            break;
    }
    // Every case refuses the new window: the target loads in main, opens in the browser, or goes
    // nowhere.
    return shell::webview::NewWindowAnswer::Refuse;
}

void open_in_browser(const shell::App& app, const shell::url::Url& url) {
    auto opened = app.open_url(url.href());
    // A failure to open is only printed; the caller gets no result.
    if (!opened)
        std::fprintf(stderr, "%s\n",
                     browser_failure_line(url.href(), opened.error().text()).c_str());
}

}  // namespace vexa
