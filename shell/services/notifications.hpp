#pragma once
// Desktop notifications over org.freedesktop.Notifications, and the actions the user takes on
// them. A click on a notification's body comes back as the action "tap".

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/core/completion.hpp"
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

// Everything the service says to the bus happens on its own thread ("notification-actions"),
// without waiting there either: callers from any thread hand over a request and hear the outcome
// later, in their own thread-default main context.
class NotificationService {
  public:
    using Listener = std::function<void(const NotificationAction&)>;

    // How long the server may take to answer a request, from the moment it was made.
    static constexpr std::chrono::milliseconds kCallTimeout{5000};

    // desktop_entry: "vexa.desktop" or "vexa"; the server is told the name without ".desktop".
    NotificationService(std::string app_name, std::string desktop_entry);
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;
    ~NotificationService();

    // Shows a notification; `done` gets the identifier the server gave it, or the error (one
    // that did not answer within kCallTimeout included).
    void show(Notification notification, Completion<uint32_t> done);

    // Listeners run on the "notification-actions" thread, which starts with the first request.
    void add_listener(Listener listener);

    // Whether a notification server answers on the session bus (within kCallTimeout).
    void is_permission_granted(Completion<bool> done);

    struct Request;

  private:
    using BusStep = std::function<void(Result<GDBusConnection*>)>;
    using CapabilitiesStep = std::function<void(Result<bool>)>;

    ContextThread& thread();
    // The steps below run on the service's thread.
    void start(Request* request);
    void finish(Request* request, Result<uint32_t> outcome);
    void when_connected(BusStep next);
    void connected(GObjectPtr<GDBusConnection> connection, std::string error);
    void when_capabilities_known(Request* request, CapabilitiesStep next);
    void capabilities_answered(uint64_t generation, Result<std::vector<std::string>> answer);
    void send_notify(Request* request, bool markup);
    void notify_answered(Request* request, GVariant* reply, ErrorPtr& error);
    void server_changed();
    void stop();

    void on_signal(const char* signal, GVariant* parameters);
    void on_action(uint32_t id, const std::string& key);
    std::vector<Listener> listeners_copy();

    static void bus_ready(GObject*, GAsyncResult* result, gpointer self) noexcept;
    static void capabilities_ready(GObject* connection, GAsyncResult* result,
                                   gpointer data) noexcept;
    static void notify_ready(GObject* connection, GAsyncResult* result, gpointer data) noexcept;
    static void information_ready(GObject* connection, GAsyncResult* result,
                                  gpointer data) noexcept;
    static void signal_trampoline(GDBusConnection*, const char*, const char*, const char*,
                                  const char* signal, GVariant* parameters, gpointer self) noexcept;
    static void owner_trampoline(GDBusConnection*, const char*, const char*, const char*,
                                 const char*, GVariant*, gpointer self) noexcept;

    std::string app_name_;
    std::string desktop_entry_;

    std::mutex thread_mutex_;
    std::unique_ptr<ContextThread> thread_;

    // The service thread's own; touched nowhere else.
    GObjectPtr<GDBusConnection> connection_;
    std::vector<unsigned> subscriptions_;
    std::vector<BusStep> bus_waiters_;
    // The server's capabilities, asked once and kept until another process owns its name.
    std::optional<std::vector<std::string>> capabilities_;
    uint64_t owner_generation_ = 0;
    std::vector<CapabilitiesStep> capabilities_waiters_;
    std::set<Request*> requests_;  // in flight: settled when the service stops
    bool stopped_ = false;
    std::map<uint32_t, NotificationData> shown_;
    std::map<uint32_t, std::string> tokens_;

    std::mutex listeners_mutex_;
    std::vector<Listener> listeners_;
};

}  // namespace shell::services
