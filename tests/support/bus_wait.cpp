/*
 * Waiting helpers for tests: iterate_until pumps a main context until a condition holds or time
 * runs out, and the bus helpers open a separate session-bus connection and make a blocking round
 * trip to the daemon.
 */
#include "tests/support/bus_wait.hpp"

#include "shell/services/variant_ptr.hpp"

namespace vexa::testing {
namespace {
// A periodic no-op source bounds how long a blocking iteration can sleep, so done() is polled at
// least this often even when nothing else wakes the context.
constexpr guint kWakeIntervalMs = 10;
gboolean keep_source(gpointer) noexcept {
    return G_SOURCE_CONTINUE;
}
}  // namespace

bool iterate_until(GMainContext* context, const std::function<bool()>& done,
                   std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    GSource* wake = g_timeout_source_new(kWakeIntervalMs);
    g_source_set_callback(wake, &keep_source, nullptr, nullptr);
    g_source_attach(wake, context);
    bool met = done();
    // done() is checked before any iteration, so a condition already true returns without
    // blocking; the deadline is checked only between iterations, so it can be overrun by one
    // iteration.
    while (!met && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(context, TRUE);
        met = done();
    }
    // Destroy detaches the source from the context; unref then drops the creator's reference.
    g_source_destroy(wake);
    g_source_unref(wake);
    return met;
}

shell::Result<shell::GObjectPtr<GDBusConnection>> connect_private_session_bus() {
    shell::ErrorPtr error;
    shell::GCharPtr address(
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out_param()));
    if (!address) return shell::fail(error.text());
    // With these flags the new connection authenticates and registers itself with the daemon,
    // getting a unique name of its own.
    auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.get(), flags, nullptr, nullptr, error.out_param());
    if (!connection) return shell::fail(error.text());
    return shell::GObjectPtr<GDBusConnection>::adopt(connection);
}

shell::Result<> sync_with_bus(GDBusConnection* connection) {
    shell::ErrorPtr error;
    // GetId is answered by the daemon itself, and the daemon handles a connection's messages in
    // order, so the reply comes only after everything sent earlier.
    auto reply = shell::services::adopt_variant(
        g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out_param()));
    if (!reply) return shell::fail(error.text());
    return {};
}

}  // namespace vexa::testing
