#include "src/navigation_rules.hpp"

#include <cstdio>

#include "src/deep_link_routes.hpp"
#include "src/logic/navigation.hpp"
#include "src/main_window.hpp"

namespace vexa {

bool filter_navigation(const shell::App& app, const shell::url::Url& target, const shell::url::Url& base) {
    switch (navigation_verdict(target, base)) {
        case NavigationVerdict::Allow:
            return true;
        case NavigationVerdict::RouteDeepLink:
            route_deep_link(app, target, base);
            return false;
        case NavigationVerdict::OpenInBrowser:
            open_in_browser(app, target);
            return false;
    }
    return false;
}

shell::webview::NewWindowAnswer redirect_new_window(const shell::App& app, const shell::url::Url& target,
                                                    const shell::webview::WindowFeatures&,
                                                    const shell::url::Url& base) {
    if (new_window_verdict(target, base) == NewWindowVerdict::LoadInMain) {
        if (auto window = app.webview_window(kMainLabel)) (void)window->navigate(target);
    } else {
        open_in_browser(app, target);
    }
    return shell::webview::NewWindowAnswer::Refuse;
}

void open_in_browser(const shell::App& app, const shell::url::Url& url) {
    auto opened = app.open_url(url.href());
    if (!opened)
        std::fprintf(stderr, "%s\n", browser_failure_line(url.href(), opened.error().text()).c_str());
}

}  // namespace vexa
