#include "shell/services/notifications.hpp"

#include <string_view>

#include "shell/services/context_thread.hpp"
#include "shell/services/variant_ptr.hpp"

namespace shell::services {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kDefaultAction = "default";
constexpr int kQueryTimeoutMs = 5000;
constexpr std::size_t kMaxKeptNotifications = 1000;

std::string without_desktop_suffix(std::string entry) {
    constexpr std::string_view suffix = ".desktop";
    if (entry.size() > suffix.size() && entry.ends_with(suffix)) {
        entry.resize(entry.size() - suffix.size());
    }
    return entry;
}

// The GError text without GDBus's "GDBus.Error:<remote error name>: " prefix.
std::string dbus_error_text(ErrorPtr& error) {
    std::string text = error.text();
    constexpr std::string_view prefix = "GDBus.Error:";
    if (text.starts_with(prefix)) {
        auto colon = text.find(": ", prefix.size());
        if (colon != std::string::npos) text.erase(0, colon + 2);
    }
    return text;
}

std::string markup_escaped(const std::string& text) {
    return take_string(g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size())));
}

VariantPtr call(GDBusConnection* connection, const char* method, GVariant* args,
                const char* reply_type, int timeout_ms, ErrorPtr& error) {
    return adopt_variant(g_dbus_connection_call_sync(
        connection, kName, kPath, kInterface, method, args, G_VARIANT_TYPE(reply_type),
        G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, error.out_param()));
}

}  // namespace

NotificationService::NotificationService(std::string app_name, std::string desktop_entry)
    : app_name_(std::move(app_name)),
      desktop_entry_(without_desktop_suffix(std::move(desktop_entry))) {}

NotificationService::~NotificationService() {
    stop_listening();
}

Result<GDBusConnection*> NotificationService::bus() {
    std::lock_guard lock(start_mutex_);
    if (!connection_) {
        ErrorPtr error;
        GDBusConnection* connection =
            g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out_param());
        if (!connection) return failf("no session bus: {}", error.text());
        connection_ = GObjectPtr<GDBusConnection>::adopt(connection);
    }
    return connection_.get();
}

bool NotificationService::server_has_capability(GDBusConnection* connection,
                                                const char* capability) {
    ErrorPtr error;
    auto reply = call(connection, "GetCapabilities", nullptr, "(as)", kQueryTimeoutMs, error);
    if (!reply) return false;
    GVariantIter* iter = nullptr;
    const char* item = nullptr;
    bool found = false;
    g_variant_get(reply.get(), "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &item))
        found = found || g_strcmp0(item, capability) == 0;
    g_variant_iter_free(iter);
    return found;
}

Result<uint32_t> NotificationService::show(const Notification& notification) {
    auto connection = bus();
    if (!connection) return fail(connection.error());
    // Listen before the server knows the notification, so that no click can be missed.
    start_listening(*connection);
    std::string body;
    if (notification.body) {
        // A server that reads markup would blank a body with a bare "&".
        // Asked each time: the server behind the name may change during the run.
        body = server_has_capability(*connection, "body-markup")
                   ? markup_escaped(*notification.body)
                   : *notification.body;
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(desktop_entry_.c_str()));
    // The default action makes the server report a click on the notification's body.
    const char* actions[] = {kDefaultAction, "", nullptr};
    GVariant* args = g_variant_new("(susss^asa{sv}i)", app_name_.c_str(), 0u, "",
                                   notification.title.c_str(), body.c_str(), actions, &hints, -1);
    // Held across the call: a signal about this notification waits until its data is stored.
    std::lock_guard lock(data_mutex_);
    ErrorPtr error;
    // Bounded: the page's call waits on the main thread for this answer.
    auto reply = call(*connection, "Notify", args, "(u)", kQueryTimeoutMs, error);
    if (!reply) return failf("could not show the notification: {}", dbus_error_text(error));
    guint32 id = 0;
    g_variant_get(reply.get(), "(u)", &id);
    shown_[id] = NotificationData{id, notification.title, notification.body, notification.extra};
    // A server that never reports closed notifications must not make this grow for the whole
    // run: the oldest are dropped (a click on them then does nothing).
    while (shown_.size() > kMaxKeptNotifications) shown_.erase(shown_.begin());
    return id;
}

void NotificationService::add_listener(Listener listener) {
    std::lock_guard lock(listeners_mutex_);
    listeners_.push_back(std::move(listener));
}

bool NotificationService::is_permission_granted() {
    auto connection = bus();
    if (!connection) return false;
    ErrorPtr error;
    return call(*connection, "GetServerInformation", nullptr, "(ssss)", kQueryTimeoutMs, error) !=
           nullptr;
}

void NotificationService::start_listening(GDBusConnection* connection) {
    std::lock_guard lock(start_mutex_);
    if (thread_) return;
    thread_ = std::make_unique<ContextThread>("notification-actions");
    // Subscribed from the thread, so that the signals are delivered on its context.
    thread_->invoke([&] {
        for (const char* signal : {"ActionInvoked", "ActivationToken", "NotificationClosed"}) {
            subscriptions_.push_back(g_dbus_connection_signal_subscribe(
                connection, kName, kInterface, signal, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                &NotificationService::signal_trampoline, this, nullptr));
        }
    });
}

void NotificationService::stop_listening() {
    std::lock_guard lock(start_mutex_);
    if (!thread_) return;
    thread_->invoke([this] {
        for (unsigned id : subscriptions_)
            g_dbus_connection_signal_unsubscribe(connection_.get(), id);
        subscriptions_.clear();
    });
    thread_.reset();
}

void NotificationService::signal_trampoline(GDBusConnection*, const char*, const char*, const char*,
                                            const char* signal, GVariant* parameters,
                                            gpointer self) noexcept {
    static_cast<NotificationService*>(self)->on_signal(signal, parameters);
}

void NotificationService::on_signal(const char* signal, GVariant* parameters) {
    guint32 id = 0;
    const char* text = nullptr;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        g_variant_get(parameters, "(u&s)", &id, &text);
        if (g_strcmp0(signal, "ActionInvoked") == 0) return on_action(id, text);
        // The server sends a notification's activation token just before its action.
        std::lock_guard lock(data_mutex_);
        if (shown_.contains(id)) tokens_[id] = text;
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        std::lock_guard lock(data_mutex_);
        shown_.erase(id);
        tokens_.erase(id);
    }
}

void NotificationService::on_action(uint32_t id, const std::string& key) {
    NotificationAction action;
    {
        std::lock_guard lock(data_mutex_);
        auto shown = shown_.find(id);
        // Other programs' notifications on the same server are none of ours.
        if (shown == shown_.end()) return;
        action.data = shown->second;
        if (auto token = tokens_.find(id); token != tokens_.end()) {
            action.activation_token = std::move(token->second);
            tokens_.erase(token);
        }
    }
    action.id = key == kDefaultAction ? "tap" : key;
    for (const auto& listener : listeners_copy()) listener(action);
}

std::vector<NotificationService::Listener> NotificationService::listeners_copy() {
    std::lock_guard lock(listeners_mutex_);
    return listeners_;
}

}  // namespace shell::services
