#pragma once
// Listens on the session bus for launcher-entry updates (com.canonical.Unity.LauncherEntry),
// as a dock would, and records them.

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/gobject_ptr.hpp"
#include "shell/support/error.hpp"

namespace shell::services {
class ContextThread;
}

namespace vexa::testing {

struct LauncherUpdate {
    std::string app_uri;
    std::string object_path;
    std::optional<int64_t> count;  // absent when the update did not carry the property
    std::optional<bool> count_visible;
};

class LauncherListener {
  public:
    // Listening when this returns: an update sent afterwards is recorded.
    static shell::Result<std::unique_ptr<LauncherListener>> start();
    LauncherListener(const LauncherListener&) = delete;
    LauncherListener& operator=(const LauncherListener&) = delete;
    ~LauncherListener();

    std::vector<LauncherUpdate> updates() const;
    bool wait_for_updates(size_t count, std::chrono::milliseconds timeout) const;

  private:
    LauncherListener() = default;
    void record(const char* path, GVariant* parameters);

    static void on_signal(GDBusConnection*, const char*, const char* path, const char*, const char*,
                          GVariant* parameters, gpointer self) noexcept;

    shell::GObjectPtr<GDBusConnection> connection_;
    std::unique_ptr<shell::services::ContextThread> thread_;
    unsigned subscription_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<LauncherUpdate> updates_;
};

}  // namespace vexa::testing
