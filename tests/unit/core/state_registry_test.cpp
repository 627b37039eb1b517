// The state registry with the program's own values: one value per type, the first one kept, and
// a lookup of a type never managed stops the program naming the type.

#include "shell/core/state_registry.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "src/logic/shell_state.hpp"

namespace {

using vexa::AppUrl;
using vexa::TrayState;
using vexa::Updates;

TEST(StateRegistryDeathTest, LookupOfANeverManagedTypeStopsNamingIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    shell::StateRegistry registry;
    registry.manage(std::make_unique<Updates>());
    EXPECT_DEATH(registry.state<TrayState>(),
                 "^state\\(\\) called before manage\\(\\) for vexa_desktop_lib::TrayState\n$");
    EXPECT_DEATH(registry.state<AppUrl>(),
                 "^state\\(\\) called before manage\\(\\) for vexa_desktop_lib::AppUrl\n$");
}

TEST(StateRegistryTest, ManageKeepsTheFirstValue) {
    shell::StateRegistry registry;
    auto first = std::make_unique<TrayState>();
    first->labels.open = "first";
    TrayState* kept = first.get();
    EXPECT_TRUE(registry.manage(std::move(first)));

    auto second = std::make_unique<TrayState>();
    second->labels.open = "second";
    second->decisions = true;
    EXPECT_FALSE(registry.manage(std::move(second)));

    TrayState& found = registry.state<TrayState>();
    EXPECT_EQ(&found, kept);
    EXPECT_EQ(found.current_labels().open, "first");
    EXPECT_FALSE(found.decisions.load());
}

TEST(StateRegistryTest, TwoLookupsShareOneValueAndTypesStayApart) {
    shell::StateRegistry registry;
    registry.manage(std::make_unique<TrayState>());
    registry.manage(std::make_unique<Updates>());
    {
        TrayState& a = registry.state<TrayState>();
        std::lock_guard guard(a.lock);
        a.labels.quit = "Leave";
    }
    registry.state<Updates>().set_pending("2.0.0");

    EXPECT_EQ(registry.state<TrayState>().current_labels().quit, "Leave");
    EXPECT_EQ(registry.state<TrayState>().current_labels().open, "Open vexa");
    EXPECT_EQ(registry.state<Updates>().pending(), "2.0.0");
    EXPECT_FALSE(registry.state<Updates>().checking.load());
}

}  // namespace
