#pragma once
// A desktop notification server of our own on the session bus (org.freedesktop.Notifications),
// standing in for the desktop's: it records what it is asked to show and sends the signals a
// user's clicks would cause.

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/gobject_ptr.hpp"
#include "shell/support/error.hpp"

namespace shell::services {
class ContextThread;
}

namespace vexa::testing {

struct ReceivedNotification {
    uint32_t id = 0;  // the id this server answered
    std::string app_name;
    uint32_t replaces_id = 0;
    std::string app_icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    // Text hints as their text; any other value in GVariant text form ("int32 3").
    std::map<std::string, std::string> hints;
    int32_t timeout = 0;
};

class NotificationServer {
  public:
    static std::vector<std::string> default_capabilities() {
        return {"body", "actions", "body-markup"};
    }

    // Owns the name on the session bus, or fails when it cannot.
    static shell::Result<std::unique_ptr<NotificationServer>> start(
        std::vector<std::string> capabilities = default_capabilities());
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;
    ~NotificationServer();

    std::vector<ReceivedNotification> notifications() const;
    std::vector<uint32_t> closed_by_client() const;  // ids passed to CloseNotification
    bool wait_for_notifications(size_t count, std::chrono::milliseconds timeout) const;

    void set_capabilities(std::vector<std::string> capabilities);

    // A server that hangs: from now on every method call is answered only after `hold` (zero
    // answers at once again). Held calls wait side by side, none blocks another.
    void hold_calls(std::chrono::milliseconds hold);
    // How many calls of `method` arrived so far, held ones included.
    size_t calls(std::string_view method) const;

    // The signals, as the desktop's server sends them.
    void emit_action_invoked(uint32_t id, std::string_view key);
    void emit_activation_token(uint32_t id, std::string_view token);
    void emit_notification_closed(uint32_t id, uint32_t reason);

  private:
    NotificationServer(std::vector<std::string> capabilities);

    shell::Result<> export_and_own();
    void emit(const char* signal, GVariant* parameters);
    GVariant* handle(const char* method, GVariant* parameters);
    GVariant* notify(GVariant* parameters);
    std::chrono::milliseconds arrived(std::string_view method);

    static void on_method_call(GDBusConnection*, const char*, const char*, const char*,
                               const char* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer self) noexcept;

    shell::GObjectPtr<GDBusConnection> connection_;
    std::unique_ptr<shell::services::ContextThread> thread_;
    unsigned registration_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> capabilities_;
    std::vector<ReceivedNotification> received_;
    std::vector<uint32_t> closed_;
    std::map<std::string, size_t, std::less<>> calls_;
    std::chrono::milliseconds hold_{0};
    uint32_t next_id_ = 1;
};

}  // namespace vexa::testing
