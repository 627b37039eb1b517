// The program's three values in the shell's state registry: a lookup before setup registered
// one stops the program naming the type as the registry's message writes it, and each value
// starts as the program defines it.

#include <gtest/gtest.h>

#include <memory>

#include "shell/core/state_registry.hpp"
#include "src/logic/shell_state.hpp"

namespace {

using vexa::AppUrl;
using vexa::TrayState;
using vexa::Updates;

TEST(ShellStateDeathTest, LookupBeforeSetupStopsNamingTheType) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    shell::StateRegistry registry;
    registry.manage(std::make_unique<Updates>());
    EXPECT_DEATH(registry.state<TrayState>(),
                 "^state\\(\\) called before manage\\(\\) for vexa_desktop_lib::TrayState\n$");
    EXPECT_DEATH(registry.state<AppUrl>(),
                 "^state\\(\\) called before manage\\(\\) for vexa_desktop_lib::AppUrl\n$");
}

TEST(ShellStateTest, ValuesStartAsDefinedAndKeepWhatIsStored) {
    shell::StateRegistry registry;
    registry.manage(std::make_unique<TrayState>());
    registry.manage(std::make_unique<Updates>());
    {
        TrayState& a = registry.state<TrayState>();
        std::lock_guard guard(a.lock);
        a.labels.quit = "Leave";
    }
    EXPECT_FALSE(registry.state<Updates>().pending());
    registry.state<Updates>().set_pending("2.0.0");

    EXPECT_EQ(registry.state<TrayState>().current_labels().quit, "Leave");
    EXPECT_EQ(registry.state<TrayState>().current_labels().open, "Open vexa");
    EXPECT_FALSE(registry.state<TrayState>().decisions.load());
    EXPECT_EQ(registry.state<Updates>().pending(), "2.0.0");
    EXPECT_FALSE(registry.state<Updates>().checking.load());
    EXPECT_FALSE(registry.state<Updates>().report_next.load());
}

}  // namespace
