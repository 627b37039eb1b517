// The state registry: one value per type, the first one kept, and a lookup of a type never
// managed stops the program naming the type as the type names itself.

#include "shell/core/state_registry.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace {

// kStateName is the text the registry prints for this type when it is looked up without ever being
// managed, as the death test expects.
struct Counter {
    static constexpr std::string_view kStateName = "registry_test::Counter";
    int value = 0;
};

struct Label {
    static constexpr std::string_view kStateName = "registry_test::Label";
    std::string text = "unset";
};

TEST(StateRegistryDeathTest, LookupOfANeverManagedTypeStopsNamingIt) {
    // The threadsafe style runs the death test in a freshly started child process rather than a
    // plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    shell::StateRegistry registry;
    registry.manage(std::make_unique<Counter>());
    // The anchored pattern requires exactly this one line and nothing else, naming Label by its
    // kStateName.
    EXPECT_DEATH(registry.state<Label>(),
                 "^state\\(\\) called before manage\\(\\) for registry_test::Label\n$");
}

TEST(StateRegistryTest, ManageKeepsTheFirstValue) {
    shell::StateRegistry registry;
    auto first = std::make_unique<Label>();
    first->text = "first";
    Label* kept = first.get();
    EXPECT_TRUE(registry.manage(std::move(first)));

    auto second = std::make_unique<Label>();
    second->text = "second";
    // A second manage for a type already held returns false, and the first value stays in place.
    EXPECT_FALSE(registry.manage(std::move(second)));

    Label& found = registry.state<Label>();
    // The equal addresses show that the registry hands back the very object it was given, not a
    // copy.
    EXPECT_EQ(&found, kept);
    EXPECT_EQ(found.text, "first");
}

TEST(StateRegistryTest, TwoLookupsShareOneValueAndTypesStayApart) {
    shell::StateRegistry registry;
    registry.manage(std::make_unique<Label>());
    registry.manage(std::make_unique<Counter>());
    registry.state<Label>().text = "changed";
    registry.state<Counter>().value = 7;

    EXPECT_EQ(&registry.state<Label>(), &registry.state<Label>());
    EXPECT_EQ(registry.state<Label>().text, "changed");
    EXPECT_EQ(registry.state<Counter>().value, 7);
}

}  // namespace
