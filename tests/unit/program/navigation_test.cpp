#include "src/logic/navigation.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/unit/program/test_url.hpp"

namespace vexa {
namespace {

using testing::url;

TEST(Navigation, Verdicts) {
    const auto base = url("https://h.example/company-platform");
    using NV = NavigationVerdict;
    using WV = NewWindowVerdict;
    struct Case {
        const char* target;
        bool internal;
        NV navigation;
        WV new_window;
    };
    const Case cases[] = {
        {"https://h.example/any/path?q=1#f", true, NV::Allow, WV::LoadInMain},
        {"https://h.example:443/x", true, NV::Allow, WV::LoadInMain},
        {"https://H.EXAMPLE/x", true, NV::Allow, WV::LoadInMain},
        {"https://user:pass@h.example/x", true, NV::Allow, WV::LoadInMain},
        {"http://h.example/x", false, NV::OpenInBrowser, WV::OpenInBrowser},
        {"https://h.example:8443/x", false, NV::OpenInBrowser, WV::OpenInBrowser},
        {"https://sub.h.example/x", false, NV::OpenInBrowser, WV::OpenInBrowser},
        {"https://other.example/", false, NV::OpenInBrowser, WV::OpenInBrowser},
        // A blank new window would replace the application.
        {"about:blank", true, NV::Allow, WV::Refuse},
        {"about:blank#x", true, NV::Allow, WV::Refuse},
        {"about:srcdoc", true, NV::Allow, WV::Refuse},
        {"data:text/html,<p>x</p>", true, NV::Allow, WV::LoadInMain},
        {"blob:https://other.example/uuid", true, NV::Allow, WV::LoadInMain},
        {"asset://localhost/file.png", true, NV::Allow, WV::LoadInMain},
        {"app://localhost/index.html", true, NV::Allow, WV::LoadInMain},
        {"mailto:someone@h.example", false, NV::OpenInBrowser, WV::OpenInBrowser},
        {"tel:+123", false, NV::OpenInBrowser, WV::OpenInBrowser},
        {"file:///etc/passwd", false, NV::OpenInBrowser, WV::OpenInBrowser},
        {"ws://h.example/", false, NV::OpenInBrowser, WV::OpenInBrowser},
        {"vexa://open", false, NV::RouteDeepLink, WV::OpenInBrowser},
        {"VEXA://nope", false, NV::RouteDeepLink, WV::OpenInBrowser},
    };
    for (const auto& c : cases) {
        const auto target = url(c.target);
        EXPECT_EQ(is_internal_url(target, base), c.internal) << c.target;
        EXPECT_EQ(navigation_verdict(target, base), c.navigation) << c.target;
        EXPECT_EQ(new_window_verdict(target, base), c.new_window) << c.target;
    }
}

TEST(Navigation, HandOffsNeedTheUsersActionOrStayWithinTheLimit) {
    using Clock = HandOffLimit::Clock;
    const Clock::time_point t0{};
    struct Case {
        const char* target;
        bool gesture;
        HandOff verdict;
    };
    // Each row is judged in a fresh limit.
    const Case cases[] = {
        {"https://other.example/", false, HandOff::Open},
        {"http://other.example/", false, HandOff::Open},
        {"https://other.example/", true, HandOff::Open},
        {"mailto:a@b.example", true, HandOff::Open},
        {"mailto:a@b.example", false, HandOff::RefuseWithoutGesture},
        {"ssh://host", false, HandOff::RefuseWithoutGesture},
        {"foo:--help", false, HandOff::RefuseWithoutGesture},
        {"file:///etc/passwd", false, HandOff::RefuseWithoutGesture},
        {"ws://other.example/", false, HandOff::RefuseWithoutGesture},
    };
    for (const auto& c : cases) {
        HandOffLimit limit;
        HandOffRequest request{c.gesture, c.gesture ? 1u : 0u};
        EXPECT_EQ(judge_hand_off(url(c.target), request, limit, t0), c.verdict) << c.target;
    }

    HandOffLimit limit;
    const auto web = url("https://other.example/");
    const HandOffRequest script{};
    for (std::size_t i = 0; i < HandOffLimit::kMax; ++i)
        EXPECT_EQ(judge_hand_off(web, script, limit, t0 + std::chrono::seconds(i)), HandOff::Open);
    const auto last = t0 + std::chrono::seconds(HandOffLimit::kMax - 1);
    EXPECT_EQ(judge_hand_off(web, script, limit, last), HandOff::RefuseTooMany);
    // The user's own action is not held back by the limit, nor counted in it.
    EXPECT_EQ(judge_hand_off(web, {true, 1}, limit, last), HandOff::Open);
    // Once the first of them is a window old, one more may go, and no more.
    const auto later = t0 + HandOffLimit::kWindow;
    EXPECT_EQ(judge_hand_off(web, script, limit, later), HandOff::Open);
    EXPECT_EQ(judge_hand_off(web, script, limit, later), HandOff::RefuseTooMany);
}

TEST(Navigation, OneUsersActionOpensOneThing) {
    HandOffLimit limit;
    const auto now = HandOffLimit::Clock::time_point{};
    const auto ssh = url("ssh://host");
    EXPECT_EQ(judge_hand_off(ssh, {true, 1}, limit, now), HandOff::Open);
    // More from the same press (a click handler opening frames and windows) open nothing.
    EXPECT_EQ(judge_hand_off(ssh, {true, 1}, limit, now), HandOff::RefuseActionUsed);
    EXPECT_EQ(judge_hand_off(url("https://o.example/"), {true, 1}, limit, now),
              HandOff::RefuseActionUsed);
    // The next press opens again; a gesture that names no press opens nothing.
    EXPECT_EQ(judge_hand_off(ssh, {true, 2}, limit, now), HandOff::Open);
    EXPECT_EQ(judge_hand_off(ssh, {true, 0}, limit, now), HandOff::RefuseActionUsed);
}

TEST(Navigation, RefusedHandOffLines) {
    EXPECT_EQ(refused_hand_off_line("ssh://host", HandOff::RefuseWithoutGesture),
              "not opening ssh://host without a user's action");
    EXPECT_EQ(refused_hand_off_line("https://o.example/", HandOff::RefuseTooMany),
              "not opening https://o.example/ in the browser: too many without a user's action");
    EXPECT_EQ(refused_hand_off_line("ssh://host", HandOff::RefuseActionUsed),
              "not opening ssh://host: the user's action opened something already");
    const std::string long_href = "foo:" + std::string(500, 'a');
    EXPECT_EQ(refused_hand_off_line(long_href, HandOff::RefuseWithoutGesture),
              "not opening " + long_href.substr(0, 200) + "... without a user's action");
}

TEST(Navigation, BrowserFailureLine) {
    EXPECT_EQ(browser_failure_line("mailto:a@b", "no handler"),
              "could not open mailto:a@b in the browser: no handler");
}

}  // namespace
}  // namespace vexa
