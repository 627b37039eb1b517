#pragma once
// Which URLs stay in the main window, which become deep links, which go to the browser.

#include <chrono>
#include <cstddef>
#include <cstdint>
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

// What the handlers remember of earlier hand-offs to the desktop. Without a user's action (a
// script's navigation, a redirect) the browser opens at most kMax times in any kWindow, so a page
// that sends itself elsewhere in a loop opens a few browser windows, not one after another
// without end. A user's action (one press of a button or a key) opens one thing: a page's click
// handler that opens frames and windows by the dozen starts one program, not dozens.
class HandOffLimit {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMax = 3;
    static constexpr std::chrono::seconds kWindow{60};

    // Whether one more hand-off without a user's action may go at `now`; counts it when it may.
    bool admit(Clock::time_point now);
    // Whether the user's action `action` (the window's press count) has opened nothing yet;
    // marks it used when so.
    bool admit_action(std::uint64_t action);

  private:
    std::deque<Clock::time_point> recent_;
    std::uint64_t last_action_ = 0;
};

struct HandOffRequest {
    bool user_gesture = false;
    std::uint64_t user_action = 0;  // which press of the user's, with a gesture
};

enum class HandOff { Open, RefuseWithoutGesture, RefuseTooMany, RefuseActionUsed };

// Whether an external target goes to the desktop now. Schemes other than http(s) start whatever
// program the desktop has for them, so only the user's own action opens them; http(s) targets
// without one count against the limit.
HandOff judge_hand_off(const shell::url::Url& target, const HandOffRequest& request,
                       HandOffLimit& limit, HandOffLimit::Clock::time_point now);

// The line for a refused hand-off (the URL's text cut to a sane length).
std::string refused_hand_off_line(std::string_view href, HandOff why);

std::string browser_failure_line(std::string_view href, std::string_view error);

}  // namespace vexa
