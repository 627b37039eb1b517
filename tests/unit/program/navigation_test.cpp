#include "src/logic/navigation.hpp"

#include <gtest/gtest.h>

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
        {"about:blank", true, NV::Allow, WV::LoadInMain},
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

TEST(Navigation, BrowserFailureLine) {
    EXPECT_EQ(browser_failure_line("mailto:a@b", "no handler"),
              "could not open mailto:a@b in the browser: no handler");
}

}  // namespace
}  // namespace vexa
