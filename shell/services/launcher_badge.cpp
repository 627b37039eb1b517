/*
 * Publishes a launcher badge as a LauncherEntry Update signal on the session bus. One heap
 * BadgeUpdate travels from set_launcher_badge through g_bus_get to on_bus, then through the flush
 * to on_flushed. Each callback takes it back into a unique_ptr, so each exit frees it, and done is
 * settled on every path that ends there.
 */
#include "shell/services/launcher_badge.hpp"

#include <gio/gio.h>

#include <memory>

#include "shell/core/gobject_ptr.hpp"

namespace shell::services {
namespace {

struct BadgeUpdate {
    std::string app_uri;
    std::optional<int64_t> count;
    Completion<> done;
};

void on_flushed(GObject* bus, GAsyncResult* result, gpointer data) noexcept {
    std::unique_ptr<BadgeUpdate> update(static_cast<BadgeUpdate*>(data));
    ErrorPtr error;
    if (!g_dbus_connection_flush_finish(G_DBUS_CONNECTION(bus), result, error.out_param())) {
        return update->done.settle(failf("could not update the launcher badge: {}", error.text()));
    }
    update->done.settle({});
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) noexcept {
    std::unique_ptr<BadgeUpdate> update(static_cast<BadgeUpdate*>(data));
    ErrorPtr error;
    // Adopted, since g_bus_get_finish returns a reference that the caller owns.
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, error.out_param()));
    if (!bus) return update->done.settle(failf("no session bus: {}", error.text()));
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    // With no count the badge is sent as count 0 with count-visible false, which hides it.
    g_variant_builder_add(&properties, "{sv}", "count",
                          g_variant_new_int64(update->count.value_or(0)));
    g_variant_builder_add(&properties, "{sv}", "count-visible",
                          g_variant_new_boolean(update->count.has_value()));
    // Queued on the connection, not sent yet.
    if (!g_dbus_connection_emit_signal(
            bus.get(), nullptr, launcher_entry_path(update->app_uri).c_str(),
            "com.canonical.Unity.LauncherEntry", "Update",
            g_variant_new("(sa{sv})", update->app_uri.c_str(), &properties), error.out_param())) {
        return update->done.settle(failf("could not update the launcher badge: {}", error.text()));
    }
    // Written out before the caller hears of it, so that a failure reaches the caller.
    g_dbus_connection_flush(bus.get(), nullptr, on_flushed, update.release());
}

}  // namespace

std::string launcher_entry_path(std::string_view app_uri) {
    const std::string uri(app_uri);
    // The path ends with the decimal g_str_hash of the full URI, so the same desktop entry always
    // gives the same path.
    return fmt::format("/com/canonical/unity/launcherentry/{}", g_str_hash(uri.c_str()));
}

void set_launcher_badge(std::string_view desktop_entry, std::optional<int64_t> count,
                        Completion<> done) {
    auto* update =
        new BadgeUpdate{fmt::format("application://{}", desktop_entry), count, std::move(done)};
    // The shared connection: made once, without waiting for it here.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, update);
}

}  // namespace shell::services
