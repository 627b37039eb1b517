#pragma once
// The main web view's navigation and new-window handlers: the application's own origin stays
// inside, "vexa" links become deep links, everything else goes to the default browser (or the
// desktop's handler of its scheme), but only as the user's own action or within a limit.

#include "shell/app/app.hpp"
#include "shell/support/url.hpp"
#include "shell/webview/window_options.hpp"
#include "src/logic/navigation.hpp"

namespace vexa {

// The handlers' own state: the application handle, their copy of the base URL, and the
// hand-offs made without a user's action, shared by both.
struct NavigationHandlers {
    shell::App app;
    shell::url::Url base;
    HandOffLimit hand_offs;
};

bool filter_navigation(NavigationHandlers& handlers, const shell::url::Url& target,
                       const shell::webview::NavigationInfo& info);

shell::webview::NewWindowAnswer redirect_new_window(NavigationHandlers& handlers,
                                                    const shell::url::Url& target,
                                                    const shell::webview::WindowFeatures& features,
                                                    const shell::webview::NavigationInfo& info);

void open_in_browser(const shell::App& app, const shell::url::Url& url);

}  // namespace vexa
