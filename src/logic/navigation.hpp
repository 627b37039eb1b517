#pragma once
// Which URLs stay in the main window, which become deep links, which go to the browser.

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "shell/support/url.hpp"

namespace vexa {

// http(s) on the application's origin, or a scheme of built-in, inline or shell-served pages.
bool is_internal_url(const shell::url::Url& target, const shell::url::Url& base);

enum class NavigationVerdict { Allow, RouteDeepLink, OpenInBrowser };

// For a navigation of the main web view; every verdict but Allow cancels it.
NavigationVerdict navigation_verdict(const shell::url::Url& target, const shell::url::Url& base);

enum class NewWindowVerdict { LoadInMain, OpenInBrowser, Refuse };

// For a page's request of a new window, which is always refused as a window. An "about:" target
// (window.open() with no URL is "about:blank") is refused outright: loaded in the main window it
// would replace the application with an empty page.
NewWindowVerdict new_window_verdict(const shell::url::Url& target, const shell::url::Url& base);

// Hand-offs to the browser that no user's action started (a script's navigation, a redirect):
// at most kMax in any kWindow. A page that sends itself elsewhere in a loop then opens a few
// browser windows, not one after another without end.
class HandOffLimit {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMax = 3;
    static constexpr std::chrono::seconds kWindow{60};

    // Whether one more hand-off may go at `now`; counts it when it may.
    bool admit(Clock::time_point now);

  private:
    std::deque<Clock::time_point> recent_;
};

enum class HandOff { Open, RefuseWithoutGesture, RefuseTooMany };

// Whether an external target goes to the desktop now. Schemes other than http(s) start whatever
// program the desktop has for them, so only the user's own action opens them; http(s) targets
// without one count against the limit.
HandOff judge_hand_off(const shell::url::Url& target, bool user_gesture, HandOffLimit& limit,
                       HandOffLimit::Clock::time_point now);

// The line for a refused hand-off (the URL's text cut to a sane length).
std::string refused_hand_off_line(std::string_view href, HandOff why);

std::string browser_failure_line(std::string_view href, std::string_view error);

}  // namespace vexa
