/*
 * Records launcher-entry Update signals from any sender on a private session bus connection. start
 * subscribes from inside thread_->invoke, then makes a bus round trip so the match rule is in
 * place before it returns. Each signal reaches on_signal, and record parses it and appends it
 * under mutex_, waking wait_for_updates. The destructor unsubscribes through the same thread,
 * drops the thread, then closes the connection.
 */
#include "tests/support/launcher_listener.hpp"

#include "shell/services/context_thread.hpp"
#include "tests/support/bus_wait.hpp"

namespace vexa::testing {

shell::Result<std::unique_ptr<LauncherListener>> LauncherListener::start() {
    std::unique_ptr<LauncherListener> listener(new LauncherListener());
    auto connection = connect_private_session_bus();
    if (!connection) return shell::fail(connection.error());
    listener->connection_ = std::move(*connection);
    listener->thread_ = std::make_unique<shell::services::ContextThread>("launcher-listener");
    listener->thread_->invoke([&] {
        // Null sender, object path and arg0 match Update signals from every sender and path.
        listener->subscription_ = g_dbus_connection_signal_subscribe(
            listener->connection_.get(), nullptr, "com.canonical.Unity.LauncherEntry", "Update",
            nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &LauncherListener::on_signal,
            listener.get(), nullptr);
    });
    // The match rule goes out without an answer; a round trip makes sure the daemon has it.
    if (auto synced = sync_with_bus(listener->connection_.get()); !synced) {
        return shell::fail(synced.error());
    }
    return listener;
}

LauncherListener::~LauncherListener() {
    // Unsubscribes through the same thread that subscribed, before that thread is destroyed.
    if (thread_) {
        thread_->invoke([this] {
            if (subscription_)
                g_dbus_connection_signal_unsubscribe(connection_.get(), subscription_);
        });
        thread_.reset();
    }
    if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
}

std::vector<LauncherUpdate> LauncherListener::updates() const {
    std::lock_guard lock(mutex_);
    return updates_;
}

bool LauncherListener::wait_for_updates(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return updates_.size() >= count; });
}

void LauncherListener::on_signal(GDBusConnection*, const char*, const char* path, const char*,
                                 const char*, GVariant* parameters, gpointer self) noexcept {
    static_cast<LauncherListener*>(self)->record(path, parameters);
}

void LauncherListener::record(const char* path, GVariant* parameters) {
    // Parameters of any other signature are dropped without being recorded.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})"))) return;
    LauncherUpdate update;
    update.object_path = path;
    const char* uri = nullptr;
    GVariantIter* properties = nullptr;
    // The &s form borrows the URI from parameters; it is copied into update.app_uri on the next
    // line.
    g_variant_get(parameters, "(&sa{sv})", &uri, &properties);
    update.app_uri = uri;
    const char* key = nullptr;
    GVariant* value = nullptr;
    // Unknown keys and values of another type leave the fields empty: a "count" sent as int32
    // leaves count nullopt. Each value comes with a reference, released below.
    while (g_variant_iter_next(properties, "{&sv}", &key, &value)) {
        std::string_view name(key);
        if (name == "count" && g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) {
            update.count = g_variant_get_int64(value);
        } else if (name == "count-visible" && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
            update.count_visible = g_variant_get_boolean(value);
        }
        g_variant_unref(value);
    }
    g_variant_iter_free(properties);
    // The lock covers only the append, so parsing runs unlocked.
    std::lock_guard lock(mutex_);
    updates_.push_back(std::move(update));
    changed_.notify_all();
}

}  // namespace vexa::testing
