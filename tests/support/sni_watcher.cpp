/*
 * Serves a small StatusNotifierWatcher D-Bus object from a peer thread. serve opens a private
 * session-bus connection, exports the interface described in kXml with kVtable's handlers, and
 * requests the well-known name. Peer holds the connection and the registered items: bus method
 * calls append items under its mutex and emit signals, while the test thread copies them through
 * items(). start returns only once the RequestName reply or a NameAcquired signal shows the name
 * is owned. The destructor destroys Peer on the peer thread.
 */
#include "tests/support/sni_watcher.hpp"

#include <atomic>

#include "shell/core/gobject_ptr.hpp"
#include "shell/services/variant_ptr.hpp"
#include "tests/support/bus_wait.hpp"

namespace vexa::testing {

namespace {

constexpr const char* kName = "org.kde.StatusNotifierWatcher";
constexpr const char* kPath = "/StatusNotifierWatcher";
constexpr const char* kXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

}  // namespace

// Lives on the peer thread; `items` is also read by the test thread.
struct SniWatcher::Peer {
    shell::GObjectPtr<GDBusConnection> connection;
    guint registration = 0;
    // The subscription id for NameAcquired, kept so the destructor can drop it.
    guint acquired_subscription = 0;
    // This flag is atomic because the peer thread sets it while the test thread polls it in start.
    std::atomic<bool> owned = false;
    mutable std::mutex mutex;
    std::vector<RegisteredItem> items;

    ~Peer() {
        // A Peer whose serve failed before connecting has nothing to release.
        if (!connection) return;
        if (registration) g_dbus_connection_unregister_object(connection.get(), registration);
        if (acquired_subscription)
            g_dbus_connection_signal_unsubscribe(connection.get(), acquired_subscription);
        // A private connection stays open until closed; closing gives the name back at once.
        g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    }

    void emit(const char* signal, GVariant* args) {
        // A null destination broadcasts the signal to every listener on the bus.
        g_dbus_connection_emit_signal(connection.get(), nullptr, kPath, kName, signal, args,
                                      nullptr);
    }

    // The argument is a bus name (the item then sits at the protocol's default path) or an
    // object path on the caller's own connection.
    void register_item(const char* sender, const std::string& service) {
        // Example: sender ":1.42" with "/Item" gives {":1.42", "/Item"}; a service
        // "com.example.App" gives {"com.example.App", "/StatusNotifierItem"}.
        RegisteredItem item = service.starts_with('/')
                                  ? RegisteredItem{sender, service}
                                  : RegisteredItem{service, "/StatusNotifierItem"};
        {
            std::lock_guard lock(mutex);
            items.push_back(item);
        }
        // Both the signal and the property give an item as its bus name and path joined with no
        // separator, e.g. ":1.42/Item".
        std::string text = item.bus_name + item.object_path;
        emit("StatusNotifierItemRegistered", g_variant_new("(s)", text.c_str()));
        // Wakes the default main context so a loop iterating it on the test thread, such as
        // wait_for_item's, rechecks items() promptly.
        g_main_context_wakeup(g_main_context_default());
    }

    GVariant* item_names() const {
        GVariantBuilder names;
        g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
        std::lock_guard lock(mutex);
        for (const auto& i : items)
            g_variant_builder_add(&names, "s", (i.bus_name + i.object_path).c_str());
        return g_variant_builder_end(&names);
    }
};

namespace {

void on_method(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
               GVariant* params, GDBusMethodInvocation* invocation, gpointer data) noexcept {
    auto* peer = static_cast<SniWatcher::Peer*>(data);
    const char* arg = nullptr;
    // Both exported methods take one string, so params is read the same way for either; "&s"
    // borrows the string from params without copying it.
    g_variant_get(params, "(&s)", &arg);
    if (g_str_equal(method, "RegisterStatusNotifierItem")) {
        peer->register_item(sender, arg);
    } else {
        // The only other exported method is RegisterStatusNotifierHost, which only announces a
        // host.
        peer->emit("StatusNotifierHostRegistered", nullptr);
    }
    // Neither method returns a value, so the reply is empty.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*,
                          const char* property, GError**, gpointer data) noexcept {
    auto* peer = static_cast<SniWatcher::Peer*>(data);
    // A property other than these two gets the int32 0.
    if (g_str_equal(property, "RegisteredStatusNotifierItems")) return peer->item_names();
    if (g_str_equal(property, "IsStatusNotifierHostRegistered")) return g_variant_new_boolean(TRUE);
    return g_variant_new_int32(0);
}

// There is no set handler, since all three properties are read-only.
const GDBusInterfaceVTable kVtable = {on_method, on_get_property, nullptr, {}};

void on_name_acquired(GDBusConnection*, const char*, const char*, const char*, const char*,
                      GVariant* args, gpointer data) noexcept {
    const char* name = nullptr;
    g_variant_get(args, "(&s)", &name);
    // Only the watcher's own name sets owned.
    if (g_str_equal(name, kName)) static_cast<SniWatcher::Peer*>(data)->owned = true;
}

// Queues for the name rather than failing: test processes running side by side on one bus take
// turns being the tray.
shell::Result<> request_name(SniWatcher::Peer& peer) {
    // The subscription is made before RequestName, so a NameAcquired sent when the queued request
    // is granted is not missed.
    peer.acquired_subscription = g_dbus_connection_signal_subscribe(
        peer.connection.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameAcquired",
        "/org/freedesktop/DBus", kName, G_DBUS_SIGNAL_FLAGS_NONE, on_name_acquired, &peer, nullptr);
    shell::ErrorPtr error;
    // With no flags, the bus queues this connection behind a current owner instead of failing.
    auto reply = shell::services::adopt_variant(g_dbus_connection_call_sync(
        peer.connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", kName, 0u),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out_param()));
    if (!reply) return shell::failf("RequestName failed: {}", error.text());
    guint32 answer = 0;
    g_variant_get(reply.get(), "(u)", &answer);
    // A reply of 1 means primary owner. Any other answer leaves owned to be set later by
    // on_name_acquired.
    if (answer == 1) peer.owned = true;
    return {};
}

shell::Result<> serve(SniWatcher::Peer& peer) {
    auto connection = connect_private_session_bus();
    if (!connection) return shell::failf("no session bus: {}", connection.error().text());
    peer.connection = std::move(*connection);
    shell::ErrorPtr error;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    // Exports the single interface in kXml; peer is the user data every handler casts back.
    peer.registration =
        g_dbus_connection_register_object(peer.connection.get(), kPath, node->interfaces[0],
                                          &kVtable, &peer, nullptr, error.out_param());
    g_dbus_node_info_unref(node);
    if (!peer.registration) return shell::failf("could not export the watcher: {}", error.text());
    return request_name(peer);
}

}  // namespace

shell::Result<std::unique_ptr<SniWatcher>> SniWatcher::start(Deadline deadline) {
    std::unique_ptr<SniWatcher> watcher(new SniWatcher());
    watcher->peer_ = std::make_unique<Peer>();
    // serve runs on the peer thread so the connection's callbacks are dispatched in that thread's
    // context; run blocks until serve returns.
    auto ok = watcher->thread_.run([&] { return serve(*watcher->peer_); });
    if (!ok) return shell::fail(ok.error());
    Peer* peer = watcher->peer_.get();
    // owned may already be true from the reply, or may be set later by NameAcquired on the peer
    // thread.
    if (!iterate_until(
            nullptr, [peer] { return peer->owned.load(); }, remaining(deadline)))
        return shell::failf("{} stayed owned by another peer", kName);
    return watcher;
}

SniWatcher::~SniWatcher() {
    // The connection belongs to the peer thread; it is closed there.
    thread_.run([this] { peer_.reset(); });
}

std::vector<RegisteredItem> SniWatcher::items() const {
    // Returns a copy, so the caller can iterate without the lock while the peer thread keeps
    // appending.
    std::lock_guard lock(peer_->mutex);
    return peer_->items;
}

std::optional<RegisteredItem> SniWatcher::wait_for_item(Deadline deadline,
                                                        const std::string& bus_name) {
    std::optional<RegisteredItem> found;
    iterate_until(
        nullptr,
        [&] {
            // The whole list is scanned on each pass and the last match is kept, so the latest
            // registration wins; an empty bus_name matches any item.
            for (auto& item : items())
                if (bus_name.empty() || item.bus_name == bus_name) found = item;
            return found.has_value();
        },
        remaining(deadline));
    return found;
}

}  // namespace vexa::testing
