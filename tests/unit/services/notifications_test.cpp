#include "shell/services/notifications.hpp"

#include <gtest/gtest.h>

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
    std::mutex mutex;
    std::vector<NotificationAction> seen;
    std::vector<std::thread::id> threads;
    std::vector<std::string> thread_names;

    NotificationService::Listener listener() {
        return [this](const NotificationAction& action) {
            std::lock_guard lock(mutex);
            seen.push_back(action);
            threads.push_back(std::this_thread::get_id());
            thread_names.push_back(shell::services::current_thread_name());
        };
    }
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

class Notifications : public ::testing::Test {
  protected:
    void SetUp() override {
        auto started = NotificationServer::start();
        ASSERT_TRUE(started) << started.error().text();
        server = std::move(*started);
    }

    uint32_t show(const Notification& notification) {
        auto id = service.show(notification);
        EXPECT_TRUE(id) << id.error().text();
        return id ? *id : 0;
    }

    std::unique_ptr<NotificationServer> server;
    NotificationService service{"Vexa", "vexa.desktop"};
};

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
    EXPECT_TRUE(service.is_permission_granted());
}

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
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].sent);
        server->set_capabilities(cases[i].capabilities);
        show({"Title", cases[i].body, {}});
        ASSERT_TRUE(server->wait_for_notifications(i + 1, 5s));
        EXPECT_EQ(server->notifications().at(i).body, cases[i].sent);
    }
}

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

TEST(NotificationsWithoutServer, ShowFailsWithTheBusError) {
    // A server of an earlier test in this process may still be leaving the bus.
    ASSERT_TRUE(iterate_until(
        nullptr, [] { return !name_has_owner("org.freedesktop.Notifications"); }, 5s));
    NotificationService service("Vexa", "vexa.desktop");
    auto shown = service.show({"Title", "Body", {}});
    ASSERT_FALSE(shown);
    EXPECT_TRUE(shown.error().text().starts_with("could not show the notification: "))
        << shown.error().text();
    EXPECT_GT(shown.error().text().size(), std::string("could not show the notification: ").size());
    EXPECT_FALSE(service.is_permission_granted());
}

}  // namespace
}  // namespace vexa::testing
