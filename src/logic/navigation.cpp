/*
 * Sorts the URLs the main web view meets and rations hand-offs to the desktop. is_internal_url
 * underlies both the navigation verdict and the new-window verdict. judge_hand_off consults a
 * HandOffLimit that the caller keeps across calls; it holds the times of recent hand-offs made
 * without a gesture and the last press that opened something. The line builders format log text
 * for refused and failed hand-offs.
 */
#include "src/logic/navigation.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "shell/support/asset_scheme.hpp"
#include "src/logic/deep_links.hpp"

namespace vexa {

bool is_internal_url(const shell::url::Url& target, const shell::url::Url& base) {
    const std::string& scheme = target.scheme();
    // An origin compares scheme, host and port, so an http page of an https application counts as
    // external.
    if (scheme == "https" || scheme == "http") return target.origin() == base.origin();
    constexpr std::array<std::string_view, 5> kAlwaysInternal = {"about", "blob", "data", "asset",
                                                                 shell::kAssetScheme};
    for (auto internal : kAlwaysInternal)
        if (scheme == internal) return true;
    return false;
}

NavigationVerdict navigation_verdict(const shell::url::Url& target, const shell::url::Url& base) {
    // This is checked before is_internal_url, so "vexa" links are never loaded in the view.
    if (target.scheme() == kDeepLinkScheme) return NavigationVerdict::RouteDeepLink;
    if (is_internal_url(target, base)) return NavigationVerdict::Allow;
    return NavigationVerdict::OpenInBrowser;
}

NewWindowVerdict new_window_verdict(const shell::url::Url& target, const shell::url::Url& base) {
    if (target.scheme() == "about") return NewWindowVerdict::Refuse;
    return is_internal_url(target, base) ? NewWindowVerdict::LoadInMain
                                         : NewWindowVerdict::OpenInBrowser;
}

bool HandOffLimit::admit(Clock::time_point now) {
    while (!recent_.empty() && now - recent_.front() >= kWindow) recent_.pop_front();
    if (recent_.size() >= kMax) return false;
    recent_.push_back(now);
    return true;
}

bool HandOffLimit::admit_action(std::uint64_t action) {
    // Press numbers must rise. Zero means no press at all, and a repeated or older number means
    // that press has already opened something.
    if (action == 0 || action <= last_action_) return false;
    last_action_ = action;
    return true;
}

HandOff judge_hand_off(const shell::url::Url& target, const HandOffRequest& request,
                       HandOffLimit& limit, HandOffLimit::Clock::time_point now) {
    // A gesture skips both the scheme check and the time limit, but it uses up that press.
    if (request.user_gesture)
        return limit.admit_action(request.user_action) ? HandOff::Open : HandOff::RefuseActionUsed;
    // Non-http(s) targets without a gesture are refused before the limit, so they never take up
    // its slots.
    if (target.scheme() != "http" && target.scheme() != "https")
        return HandOff::RefuseWithoutGesture;
    return limit.admit(now) ? HandOff::Open : HandOff::RefuseTooMany;
}

std::string refused_hand_off_line(std::string_view href, HandOff why) {
    constexpr std::size_t kShown = 200;
    std::size_t cut = std::min(href.size(), kShown);
    // The parser's href is ASCII, but never cut inside a UTF-8 sequence all the same.
    while (cut < href.size() && cut > 0 && (static_cast<unsigned char>(href[cut]) & 0xC0) == 0x80)
        --cut;
    std::string shown(href.substr(0, cut));
    // The ellipsis is added only when something was cut off.
    if (cut < href.size()) shown += "...";
    if (why == HandOff::RefuseActionUsed)
        return fmt::format("not opening {}: the user's action opened something already", shown);
    if (why == HandOff::RefuseTooMany)
        return fmt::format("not opening {} in the browser: too many without a user's action",
                           shown);
    return fmt::format("not opening {} without a user's action", shown);
}

std::string browser_failure_line(std::string_view href, std::string_view error) {
    return fmt::format("could not open {} in the browser: {}", href, error);
}

}  // namespace vexa
