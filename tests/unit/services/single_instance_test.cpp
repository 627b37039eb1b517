/*
 * Tests SingleInstance::start on the private bus: the first start for an identifier is Primary,
 * and later starts are Forwarded, handing their arguments and working folder to the primary's
 * callback on a thread named single-instance. Both release and destroying the instance free the
 * name for a new primary. A child run whose bus address leads nowhere checks that start still
 * succeeds as Primary and writes that there is no session bus to stderr. The last test checks how
 * identifiers become valid D-Bus names and object paths.
 */
#include "shell/services/single_instance.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <thread>

#include "shell/services/context_thread.hpp"
#include "shell/services/single_instance_name.hpp"
#include "tests/support/bus_wait.hpp"
#include "tests/unit/services/child_run.hpp"

namespace vexa::testing {
namespace {

using shell::services::InstanceRole;
using shell::services::SecondLaunch;
using shell::services::SingleInstance;
using namespace std::chrono_literals;

// Adds the process id so that names from different runs of this binary do not meet.
std::string identifier_for(std::string_view test) {
    return fmt::format("com.vexa.test.{}{}", test, getpid());
}

// What one instance heard, and where it heard it.
struct Heard {
    // Guards the fields below, which the callback sets on the instance's thread while wait polls
    // from the test thread.
    std::mutex mutex;
    std::optional<SecondLaunch> launch;
    std::thread::id thread;
    std::string thread_name;

    SingleInstance::Callback callback() {
        return [this](SecondLaunch got) {
            std::lock_guard lock(mutex);
            launch = std::move(got);
            thread = std::this_thread::get_id();
            thread_name = shell::services::current_thread_name();
        };
    }
    // True once a launch arrived, false after 5 s; only the most recent launch is kept.
    bool wait() {
        return iterate_until(
            nullptr,
            [this] {
                std::lock_guard lock(mutex);
                return launch.has_value();
            },
            5s);
    }
};

TEST(SingleInstance, SecondStartHandsItsLaunchToTheFirst) {
    Heard heard;
    InstanceRole first_role{};
    auto first = SingleInstance::start(identifier_for("handover"), {"/usr/bin/vexa"}, "/",
                                       heard.callback(), first_role);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(first_role, InstanceRole::Primary);

    InstanceRole second_role{};
    // An empty last argument, and below a working folder with a space, check that both reach the
    // first instance unchanged.
    const std::vector<std::string> args = {"/usr/bin/vexa", "--flag", "vexa://open", ""};
    auto second =
        SingleInstance::start(identifier_for("handover"), args, "/tmp/work dir", {}, second_role);
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_EQ(second_role, InstanceRole::Forwarded);

    // The callback runs on the first instance's thread, so its arrival is awaited before the
    // fields are read.
    ASSERT_TRUE(heard.wait());
    std::lock_guard lock(heard.mutex);
    EXPECT_EQ(heard.launch->args, args);
    EXPECT_EQ(heard.launch->cwd, "/tmp/work dir");
    EXPECT_NE(heard.thread, std::this_thread::get_id());
    EXPECT_EQ(heard.thread_name, "single-instance");
}

// After release, a new start is Primary although the old object still exists, and later launches
// go to the new one.
TEST(SingleInstance, ReleaseLetsTheNextStartBecomeTheInstance) {
    const std::string id = identifier_for("release");
    InstanceRole role{};
    auto old_instance = SingleInstance::start(id, {"vexa"}, "/", {}, role);
    ASSERT_TRUE(old_instance) << old_instance.error().text();
    ASSERT_EQ(role, InstanceRole::Primary);

    (*old_instance)->release();
    Heard heard;
    auto new_instance = SingleInstance::start(id, {"vexa"}, "/", heard.callback(), role);
    ASSERT_TRUE(new_instance) << new_instance.error().text();
    EXPECT_EQ(role, InstanceRole::Primary);

    // Later launches now reach the new instance, while the old object still lives.
    auto later = SingleInstance::start(id, {"vexa", "again"}, "/srv", {}, role);
    ASSERT_TRUE(later) << later.error().text();
    EXPECT_EQ(role, InstanceRole::Forwarded);
    ASSERT_TRUE(heard.wait());
    std::lock_guard lock(heard.mutex);
    EXPECT_EQ(heard.launch->args, (std::vector<std::string>{"vexa", "again"}));
}

// Letting the first instance leave the scope frees the name, so the next start is Primary again.
TEST(SingleInstance, EndingTheInstanceFreesTheName) {
    const std::string id = identifier_for("ending");
    InstanceRole role{};
    {
        auto first = SingleInstance::start(id, {"vexa"}, "/", {}, role);
        ASSERT_TRUE(first) << first.error().text();
    }
    auto next = SingleInstance::start(id, {"vexa"}, "/", {}, role);
    ASSERT_TRUE(next) << next.error().text();
    EXPECT_EQ(role, InstanceRole::Primary);
}

// VEXA_TEST_NO_PRIVATE_BUS keeps the child from starting its own test bus, so the address given
// here is the one GIO uses.
TEST(SingleInstance, WithoutASessionBusTheProgramRunsAlone) {
    auto run =
        run_test_in_child("SingleInstanceInChild.DISABLED_StartsWithoutABus",
                          {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vexa-test/bus"},
                           {"VEXA_TEST_NO_PRIVATE_BUS", "1"}},
                          60s);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("single instance: no session bus: "), std::string::npos) << run.err;
}

// Run by the test above, in a process whose bus address leads nowhere.
TEST(SingleInstanceInChild, DISABLED_StartsWithoutABus) {
    // Starts twice, releasing in between, so a repeated start without a bus is checked as well.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Starts from Forwarded so the Primary check proves start set the role.
        InstanceRole role = InstanceRole::Forwarded;
        auto instance = SingleInstance::start("com.vexa.test.alone", {"vexa"}, "/", {}, role);
        ASSERT_TRUE(instance) << instance.error().text();
        EXPECT_EQ(role, InstanceRole::Primary);
        (*instance)->release();
    }
}

struct NameCase {
    const char* identifier;
    const char* bus_name;
};

// The cases show .SingleInstance appended, app used for empty or dot-only identifiers, repeated
// dots collapsed, _ put before an element that starts with a digit, and spaces, slashes and each
// byte of a non-ASCII character turned into _.
TEST(SingleInstanceName, EveryIdentifierGivesAWellFormedName) {
    const NameCase cases[] = {
        {"com.vexa.client", "com.vexa.client.SingleInstance"},
        {"vexa", "vexa.SingleInstance"},
        {"", "app.SingleInstance"},
        {"...", "app.SingleInstance"},
        {"com.9lives.app", "com._9lives.app.SingleInstance"},
        {"my app..x/y", "my_app.x_y.SingleInstance"},
        {"a-b.c", "a-b.c.SingleInstance"},
        {"caf\xc3\xa9.example", "caf__.example.SingleInstance"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        const std::string name = shell::services::single_instance_bus_name(c.identifier);
        EXPECT_EQ(name, c.bus_name);
        EXPECT_TRUE(g_dbus_is_name(name.c_str()));
        EXPECT_TRUE(
            g_variant_is_object_path(shell::services::single_instance_object_path(name).c_str()));
    }
    // A 401-character identifier must still give a name within the 255-character D-Bus limit that
    // ends in .SingleInstance.
    const std::string long_name = shell::services::single_instance_bus_name(
        std::string(200, 'a') + "." + std::string(200, 'b'));
    EXPECT_LE(long_name.size(), 255u);
    EXPECT_TRUE(long_name.ends_with(".SingleInstance"));
    EXPECT_TRUE(g_dbus_is_name(long_name.c_str()));
}

}  // namespace
}  // namespace vexa::testing
