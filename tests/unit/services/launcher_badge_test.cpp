/*
 * Sets and clears the launcher badge of vexa.desktop and checks, through a listener on the bus,
 * what each call sent. Each case waits first for the result callback of set_launcher_badge, then
 * for the listener to hold one update more, so update i belongs to case i.
 */
#include "shell/services/launcher_badge.hpp"

#include <gtest/gtest.h>

#include "tests/support/bus_wait.hpp"
#include "tests/support/launcher_listener.hpp"

namespace vexa::testing {
namespace {

using namespace std::chrono_literals;

TEST(LauncherBadge, SetsAndClearsTheCountOfTheDesktopEntry) {
    auto listener = LauncherListener::start();
    ASSERT_TRUE(listener) << listener.error().text();
    struct Case {
        std::optional<int64_t> count;
        int64_t sent_count;
        bool visible;
    } cases[] = {{7, 7, true}, {4294967295, 4294967295, true}, {std::nullopt, 0, false}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].sent_count);
        std::optional<shell::Result<>> set;
        shell::services::set_launcher_badge("vexa.desktop", cases[i].count,
                                            [&](shell::Result<> r) { set = std::move(r); });
        // The outcome comes back in this thread's main context, which nothing else runs.
        ASSERT_TRUE(iterate_until(
            nullptr, [&] { return set.has_value(); }, 5s));
        ASSERT_TRUE(*set) << set->error().text();
        ASSERT_TRUE((*listener)->wait_for_updates(i + 1, 5s));
        const auto update = (*listener)->updates().at(i);
        EXPECT_EQ(update.app_uri, "application://vexa.desktop");
        EXPECT_EQ(update.count, cases[i].sent_count);
        EXPECT_EQ(update.count_visible, cases[i].visible);
        EXPECT_EQ(update.object_path,
                  shell::services::launcher_entry_path("application://vexa.desktop"));
    }
    // The path the updates are compared against must also be a valid D-Bus object path.
    EXPECT_TRUE(g_variant_is_object_path(
        shell::services::launcher_entry_path("application://vexa.desktop").c_str()));
}

}  // namespace
}  // namespace vexa::testing
