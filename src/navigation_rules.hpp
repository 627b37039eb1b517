#pragma once
// The main web view's navigation and new-window handlers: the application's own origin stays
// inside, "vexa" links become deep links, everything else goes to the default browser.

#include "shell/app/app.hpp"
#include "shell/support/url.hpp"
#include "shell/webview/window_options.hpp"

namespace vexa {

bool filter_navigation(const shell::App& app, const shell::url::Url& target, const shell::url::Url& base);

shell::webview::NewWindowAnswer redirect_new_window(const shell::App& app, const shell::url::Url& target,
                                                    const shell::webview::WindowFeatures& features,
                                                    const shell::url::Url& base);

void open_in_browser(const shell::App& app, const shell::url::Url& url);

}  // namespace vexa
