#pragma once
// Desktop notifications over org.freedesktop.Notifications, and the actions the user takes on
// them. A click on a notification's body comes back as the action "tap".

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/core/gobject_ptr.hpp"
#include "shell/support/error.hpp"

namespace shell::services {

class ContextThread;

struct Notification {
    std::string title;
    std::optional<std::string> body;
    std::map<std::string, nlohmann::json> extra;  // kept here, never sent to the server
};

struct NotificationData {
    uint32_t id = 0;
    std::string title;
    std::optional<std::string> body;
    std::map<std::string, nlohmann::json> extra;
};

struct NotificationAction {
    std::string id;  // "tap" for the server's default action, other keys unchanged
    std::optional<NotificationData> data;
    std::optional<std::string> activation_token;
};

class NotificationService {
  public:
    using Listener = std::function<void(const NotificationAction&)>;

    // desktop_entry: "vexa.desktop" or "vexa"; the server is told the name without ".desktop".
    NotificationService(std::string app_name, std::string desktop_entry);
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;
    ~NotificationService();

    // Shows a notification and answers the identifier the server gave it.
    Result<uint32_t> show(const Notification& notification);

    // Listeners run on the "notification-actions" thread, which starts with the first show().
    void add_listener(Listener listener);

    // True when a notification server answers on the session bus.
    bool is_permission_granted();

  private:
    Result<GDBusConnection*> bus();
    void start_listening(GDBusConnection* connection);
    bool server_has_capability(GDBusConnection* connection, const char* capability);
    void stop_listening();
    void on_signal(const char* signal, GVariant* parameters);
    void on_action(uint32_t id, const std::string& key);
    std::vector<Listener> listeners_copy();

    static void signal_trampoline(GDBusConnection*, const char*, const char*, const char*,
                                  const char* signal, GVariant* parameters, gpointer self) noexcept;

    std::string app_name_;
    std::string desktop_entry_;

    std::mutex start_mutex_;  // guards the lines below up to the listener thread
    GObjectPtr<GDBusConnection> connection_;
    std::unique_ptr<ContextThread> thread_;
    std::vector<unsigned> subscriptions_;

    std::mutex data_mutex_;  // guards shown_ and tokens_
    std::map<uint32_t, NotificationData> shown_;
    std::map<uint32_t, std::string> tokens_;

    std::mutex listeners_mutex_;
    std::vector<Listener> listeners_;
};

}  // namespace shell::services
