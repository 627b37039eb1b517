// The update commands as the hosted page calls them, and a command name the shell does not
// grant.

#include <gtest/gtest.h>

#include "tests/support/page_calls.hpp"

namespace vexa::testing {
namespace {

TEST(PageCommandsTest, UpdateCommandsWithNothingWaiting) {
    auto driven = start_driven_session();
    ASSERT_TRUE(driven) << driven.error().text();
    const auto pid = driven->session->program().pid();

    auto ready = driven->call("window.vexaDesktop.updateReady()");
    EXPECT_TRUE(ready.ok && ready.value.is_null()) << ready.describe();

    auto restart = driven->call("window.vexaDesktop.restartToUpdate()");
    EXPECT_FALSE(restart.ok) << restart.describe();
    EXPECT_EQ(restart.value, "no update is waiting");
    EXPECT_EQ(restart.type, "string");

    // The program goes on: the same process and the same document answer again.
    auto again = driven->call("window.vexaDesktop.updateReady()");
    EXPECT_TRUE(again.ok && again.value.is_null()) << again.describe();
    EXPECT_EQ(again.href, ready.href);
    EXPECT_TRUE(driven->session->program().running());
    EXPECT_EQ(driven->session->program().pid(), pid);
}

TEST(PageCommandsTest, ACommandNameOfAnotherCaseIsNotRun) {
    auto driven = start_driven_session();
    ASSERT_TRUE(driven) << driven.error().text();
    const size_t shown_before = driven->session->notifications()->notifications().size();

    auto refused =
        driven->call(R"(window.__SHELL_INVOKE__.invoke("Notify", {title: "case", body: ""}))");
    EXPECT_FALSE(refused.ok) << refused.describe();
    EXPECT_EQ(refused.value, "Command Notify not allowed by ACL");
    auto other = driven->call(R"(window.__SHELL_INVOKE__.invoke("UPDATE_READY"))");
    EXPECT_EQ(other.value, "Command UPDATE_READY not allowed by ACL") << other.describe();

    EXPECT_EQ(driven->session->notifications()->notifications().size(), shown_before);
}

}  // namespace
}  // namespace vexa::testing
