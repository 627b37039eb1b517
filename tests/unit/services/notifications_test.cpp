/*
 * Tests NotificationService against a NotificationServer that each fixture test starts on the bus:
 * what show sends, when a body is escaped, how often capabilities are asked and how action signals
 * reach listeners. The service answers in this thread's main context, so wait_for iterates that
 * context until the optional outcome is filled, and show_and_wait and granted wrap show and
 * is_permission_granted in it. Actions records listener calls under a mutex because they arrive on
 * another thread. The last test runs with no owner of the notifications name and expects the bus
 * error.
 */
#include "shell/services/notifications.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "shell/services/context_thread.hpp"
#include "shell/services/variant_ptr.hpp"
#include "tests/support/bus_wait.hpp"
#include "tests/support/notification_server.hpp"

namespace vexa::testing {
namespace {

using shell::services::Notification;
using shell::services::NotificationAction;
using shell::services::NotificationService;
using namespace std::chrono_literals;

// Collects actions as listeners see them, with the thread each one arrived on.
struct Actions {
    // Guards all three vectors, which the listener fills from the action thread while the test
    // thread reads them.
    std::mutex mutex;
    std::vector<NotificationAction> seen;
    std::vector<std::thread::id> threads;
    std::vector<std::string> thread_names;

    // Each call appends to all three vectors under one lock, so index i in each describes the same
    // action.
    NotificationService::Listener listener() {
        return [this](const NotificationAction& action) {
            std::lock_guard lock(mutex);
            seen.push_back(action);
            threads.push_back(std::this_thread::get_id());
            thread_names.push_back(shell::services::current_thread_name());
        };
    }
    // Done once count is reached or passed, so extra actions also end the wait; false after 5 s.
    bool wait_for(size_t count) {
        return iterate_until(
            nullptr,
            [&] {
                std::lock_guard lock(mutex);
                return seen.size() >= count;
            },
            5s);
    }
};

// The outcome comes back in this thread's main context, which nothing else runs.
template <class T>
shell::Result<T> wait_for(std::optional<shell::Result<T>>& outcome) {
    // A missing outcome after 20 s becomes a failed Result with this text, so the empty optional
    // is never read.
    if (!iterate_until(
            nullptr, [&] { return outcome.has_value(); }, 20s))
        return shell::fail("no outcome within 20 s");
    return *outcome;
}

shell::Result<uint32_t> show_and_wait(NotificationService& service, Notification notification) {
    std::optional<shell::Result<uint32_t>> outcome;
    service.show(std::move(notification),
                 [&](shell::Result<uint32_t> r) { outcome = std::move(r); });
    return wait_for(outcome);
}

// A failed call and a false answer both count as not granted.
bool granted(NotificationService& service) {
    std::optional<shell::Result<bool>> outcome;
    service.is_permission_granted([&](shell::Result<bool> r) { outcome = std::move(r); });
    auto answer = wait_for(outcome);
    return answer && *answer;
}

class Notifications : public ::testing::Test {
  protected:
    // Every fixture test gets its own server; a failed start stops the test before show is used.
    void SetUp() override {
        auto started = NotificationServer::start();
        ASSERT_TRUE(started) << started.error().text();
        server = std::move(*started);
    }

    uint32_t show(const Notification& notification) {
        auto id = show_and_wait(service, notification);
        EXPECT_TRUE(id) << id.error().text();
        // 0 stands for a failed show, whose failure is already recorded above.
        return id ? *id : 0;
    }

    std::unique_ptr<NotificationServer> server;
    // Constructed with the fixture, before SetUp starts the server.
    NotificationService service{"Vexa", "vexa.desktop"};
};

// The desktop-entry hint is the entry name without .desktop, and the one action is default with an
// empty label.
TEST_F(Notifications, ShowsTitleBodyAndDesktopEntryWithADefaultAction) {
    const uint32_t id = show({"Weekly report", "Ready to read", {}});
    ASSERT_TRUE(server->wait_for_notifications(1, 5s));
    const auto shown = server->notifications().at(0);
    EXPECT_EQ(shown.id, id);
    EXPECT_EQ(shown.app_name, "Vexa");
    EXPECT_EQ(shown.summary, "Weekly report");
    EXPECT_EQ(shown.body, "Ready to read");
    EXPECT_EQ(shown.hints.at("desktop-entry"), "vexa");
    EXPECT_EQ(shown.actions, (std::vector<std::string>{"default", ""}));
    EXPECT_TRUE(granted(service));
}

// Each case swaps in a server with its own capabilities. A body is escaped only when they list
// body-markup, and a missing body is sent as an empty string.
TEST_F(Notifications, BodyIsEscapedOnlyForServersThatReadMarkup) {
    struct Case {
        std::vector<std::string> capabilities;
        std::optional<std::string> body;
        std::string sent;
    } cases[] = {
        {NotificationServer::default_capabilities(), "Tom & Jerry <3", "Tom &amp; Jerry &lt;3"},
        {{"body", "actions"}, "Tom & Jerry <3", "Tom & Jerry <3"},
        {NotificationServer::default_capabilities(), std::nullopt, ""},
    };
    const std::string probe = "a & b";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        // Another server, another owner of the name: the service asks it again. It hears of
        // the change from the bus, maybe only after a notification or two has gone out.
        server.reset();
        auto started = NotificationServer::start(c.capabilities);
        ASSERT_TRUE(started) << started.error().text();
        server = std::move(*started);
        // Whether the probe body a & b should arrive escaped depends on body-markup alone.
        const bool markup = std::ranges::count(c.capabilities, "body-markup") > 0;
        const std::string probe_sent = markup ? "a &amp; b" : probe;
        // Shows the probe until it arrives in the form the new capabilities call for, which proves
        // the service has asked the new server before the case itself is sent.
        ASSERT_TRUE(iterate_until(
            nullptr,
            [&] {
                show({"Probe", probe, {}});
                auto seen = server->notifications();
                return !seen.empty() && seen.back().body == probe_sent;
            },
            10s));
        // Counted after the probes, so at(before) is the case's own notification.
        const size_t before = server->notifications().size();
        show({"Title", c.body, {}});
        ASSERT_TRUE(server->wait_for_notifications(before + 1, 5s));
        EXPECT_EQ(server->notifications().at(before).body, c.sent);
    }
}

// Three shows, a capability change by the same server, then a fourth: all four bodies stay escaped
// and GetCapabilities ran once, so the first answer is kept while the owner stays.
TEST_F(Notifications, CapabilitiesAreAskedOnceWhileTheServerStays) {
    for (int i = 0; i < 3; ++i) show({"Title", "body & more", {}});
    // A change that the same owner makes is not seen: the answer is kept.
    server->set_capabilities({"body"});
    show({"Title", "body & more", {}});
    auto seen = server->notifications();
    ASSERT_EQ(seen.size(), 4u);
    for (const auto& n : seen) EXPECT_EQ(n.body, "body &amp; more");
    EXPECT_EQ(server->calls("GetCapabilities"), 1u);
}

// The default action reaches listeners as tap and the other keeps its own id. Data carries the
// notification's id, title, body and extra values in their JSON types, and only the action that
// had a token emitted before it gets one. Listeners run on a thread named notification-actions,
// not this one.
TEST_F(Notifications, ActionsReachListenersWithTheNotificationsData) {
    Actions actions;
    service.add_listener(actions.listener());
    const uint32_t chat = show({"Chat", "New message", {{"path", "/company-platform/chat"}}});
    const uint32_t other = show({"Other", std::nullopt, {{"path", 7}}});
    server->emit_activation_token(chat, "token-1");
    server->emit_action_invoked(chat, "default");
    server->emit_action_invoked(other, "reply");
    ASSERT_TRUE(actions.wait_for(2));

    std::lock_guard lock(actions.mutex);
    const auto& tap = actions.seen.at(0);
    EXPECT_EQ(tap.id, "tap");
    ASSERT_TRUE(tap.data);
    EXPECT_EQ(tap.data->id, chat);
    EXPECT_EQ(tap.data->title, "Chat");
    EXPECT_EQ(tap.data->body, "New message");
    EXPECT_EQ(tap.data->extra.at("path"), "/company-platform/chat");
    EXPECT_EQ(tap.activation_token, "token-1");

    const auto& reply = actions.seen.at(1);
    EXPECT_EQ(reply.id, "reply");
    ASSERT_TRUE(reply.data);
    EXPECT_EQ(reply.data->body, std::nullopt);
    EXPECT_EQ(reply.data->extra.at("path"), 7);
    EXPECT_EQ(reply.activation_token, std::nullopt);

    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NE(actions.threads[i], std::this_thread::get_id());
        EXPECT_EQ(actions.thread_names[i], "notification-actions");
    }
}

// An action on a closed notification or on an id this service never showed is dropped; only the
// last action, on an open notification, reaches listeners.
TEST_F(Notifications, ClosedAndForeignNotificationsBringNoAction) {
    Actions actions;
    service.add_listener(actions.listener());
    const uint32_t closed = show({"Closed", std::nullopt, {}});
    const uint32_t open = show({"Open", std::nullopt, {}});
    server->emit_notification_closed(closed, 2);
    server->emit_action_invoked(closed, "default");
    server->emit_action_invoked(open + 100, "default");  // another program's notification
    server->emit_action_invoked(open, "default");
    // Signals arrive in order: once the last one is here, the others have been handled.
    ASSERT_TRUE(actions.wait_for(1));
    std::lock_guard lock(actions.mutex);
    ASSERT_EQ(actions.seen.size(), 1u);
    EXPECT_EQ(actions.seen[0].data->id, open);
}

// Asks the bus daemon whether name has an owner; when the call fails reply stays empty and the
// answer is false.
bool name_has_owner(const char* name) {
    shell::ErrorPtr error;
    auto bus = shell::GObjectPtr<GDBusConnection>::adopt(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out_param()));
    auto reply = shell::services::adopt_variant(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, error.out_param()));
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

// Runs outside the fixture, so no server of this test owns the notifications name.
TEST(NotificationsWithoutServer, ShowFailsWithTheBusError) {
    // A server of an earlier test in this process may still be leaving the bus.
    ASSERT_TRUE(iterate_until(
        nullptr, [] { return !name_has_owner("org.freedesktop.Notifications"); }, 5s));
    NotificationService service("Vexa", "vexa.desktop");
    auto shown = show_and_wait(service, {"Title", "Body", {}});
    ASSERT_FALSE(shown);
    EXPECT_TRUE(shown.error().text().starts_with("could not show the notification: "))
        << shown.error().text();
    // Requires text after the prefix, so the bus error itself is part of the message.
    EXPECT_GT(shown.error().text().size(), std::string("could not show the notification: ").size());
    // With no server, permission is reported as not granted.
    EXPECT_FALSE(granted(service));
}

}  // namespace
}  // namespace vexa::testing
