#include "shell/services/launcher_badge.hpp"

#include <gio/gio.h>

#include "shell/core/gobject_ptr.hpp"

namespace shell::services {

std::string launcher_entry_path(std::string_view app_uri) {
    const std::string uri(app_uri);
    return fmt::format("/com/canonical/unity/launcherentry/{}", g_str_hash(uri.c_str()));
}

Result<> set_launcher_badge(std::string_view desktop_entry, std::optional<int64_t> count) {
    ErrorPtr error;
    auto bus = GObjectPtr<GDBusConnection>::adopt(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out_param()));
    if (!bus) return failf("no session bus: {}", error.text());
    const std::string app_uri = fmt::format("application://{}", desktop_entry);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
    g_variant_builder_add(&properties, "{sv}", "count-visible",
                          g_variant_new_boolean(count.has_value()));
    if (!g_dbus_connection_emit_signal(bus.get(), nullptr, launcher_entry_path(app_uri).c_str(),
                                       "com.canonical.Unity.LauncherEntry", "Update",
                                       g_variant_new("(sa{sv})", app_uri.c_str(), &properties),
                                       error.out_param())) {
        return failf("could not update the launcher badge: {}", error.text());
    }
    // Sent now rather than queued, so a failure is reported to this caller.
    if (!g_dbus_connection_flush_sync(bus.get(), nullptr, error.out_param())) {
        return failf("could not update the launcher badge: {}", error.text());
    }
    return {};
}

}  // namespace shell::services
