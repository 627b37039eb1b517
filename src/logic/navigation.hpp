#pragma once
// Which URLs stay in the main window, which become deep links, which go to the browser.

#include <string>
#include <string_view>

#include "shell/support/url.hpp"

namespace vexa {

// http(s) on the application's origin, or a scheme of built-in, inline or shell-served pages.
bool is_internal_url(const shell::url::Url& target, const shell::url::Url& base);

enum class NavigationVerdict { Allow, RouteDeepLink, OpenInBrowser };

// For a navigation of the main web view; every verdict but Allow cancels it.
NavigationVerdict navigation_verdict(const shell::url::Url& target, const shell::url::Url& base);

enum class NewWindowVerdict { LoadInMain, OpenInBrowser };

// For a page's request of a new window, which is always refused as a window.
NewWindowVerdict new_window_verdict(const shell::url::Url& target, const shell::url::Url& base);

std::string browser_failure_line(std::string_view href, std::string_view error);

}  // namespace vexa
