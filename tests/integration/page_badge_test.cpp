// The page's "set_badge" command through the real program, as a dock listening for launcher
// entry updates sees it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/page_calls.hpp"

namespace vexa::testing {
namespace {

using namespace std::chrono_literals;

TEST(PageBadgeTest, CountsSetAndClearTheBadgeAndOutOfRangeCountsAreRefused) {
    SessionOptions options;
    // With the listener on, the session records each launcher entry update the program sends, so
    // the test can count them.
    options.launcher_listener = true;
    auto driven = start_driven_session(options);
    ASSERT_TRUE(driven) << driven.error().text();
    LauncherListener& launcher = *driven->session->launcher();
    // Updates sent before this point are left out, so only the three calls below are compared.
    const size_t before = launcher.updates().size();

    // 4294967295 is the largest u32 and is accepted; 4294967296 in the refused list is one past
    // it.
    auto set = driven->call("window.vexaDesktop.setBadge(4294967295)");
    EXPECT_TRUE(set.ok && set.value.is_null()) << set.describe();
    auto clear = driven->call("window.vexaDesktop.setBadge(0)");
    EXPECT_TRUE(clear.ok && clear.value.is_null()) << clear.describe();

    // Sent through the invoke global: the bridge would clamp these into range.
    struct Refused {
        std::string count_js, reason;
    };
    // Each count's JavaScript text is placed in the arguments as is, and the expected error names
    // the argument and the command, then gives the reason.
    const std::vector<Refused> refused = {
        {"-1", "invalid value: integer `-1`, expected u32"},
        {"2.5", "invalid type: floating point `2.5`, expected u32"},
        {"4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"null", "invalid type: null, expected u32"},
        {"'7'", "invalid type: string \"7\", expected u32"},
    };
    for (const auto& r : refused) {
        auto outcome = driven->call(
            "window.__SHELL_INVOKE__.invoke('set_badge', {count: " + r.count_js + "})");
        EXPECT_FALSE(outcome.ok) << r.count_js << ": " << outcome.describe();
        EXPECT_EQ(outcome.value, "invalid args `count` for command `set_badge`: " + r.reason);
    }
    // With no count at all, the reason is a missing key rather than a wrong type or value.
    auto missing = driven->call("window.__SHELL_INVOKE__.invoke('set_badge', {})");
    EXPECT_EQ(missing.value,
              "invalid args `count` for command `set_badge`: command set_badge missing required "
              "key count")
        << missing.describe();

    auto last = driven->call("window.vexaDesktop.setBadge(3)");
    EXPECT_TRUE(last.ok && last.value.is_null()) << last.describe();

    // Updates arrive in the order they were sent: the refused calls sent none.
    ASSERT_TRUE(launcher.wait_for_updates(before + 3, 10s));
    auto updates = launcher.updates();
    // Exactly three updates: the five refused calls and the missing-key call sent none.
    ASSERT_EQ(updates.size(), before + 3);
    struct Expected {
        int64_t count;
        bool visible;
    };
    // A count of 0 hides the badge, so its count is not compared below.
    const std::vector<Expected> expected = {{4294967295, true}, {0, false}, {3, true}};
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& u = updates[before + i];
        SCOPED_TRACE(i);
        // Each update names the launcher entry by the desktop file's URI.
        EXPECT_EQ(u.app_uri, "application://vexa.desktop");
        EXPECT_EQ(u.count_visible, expected[i].visible);
        if (expected[i].visible) {
            EXPECT_EQ(u.count, expected[i].count);
        }
    }
}

}  // namespace
}  // namespace vexa::testing
