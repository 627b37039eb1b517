/*
 * A test-side client of a tray item's exported menu. connect opens a private session-bus
 * connection and reads the item's Menu property to find the menu object; later calls read the
 * layout, poll it until it matches, or send click events. Each D-Bus call is issued on thread_ and
 * its reply is written into a shared Reply. Meanwhile the calling thread pumps the default main
 * context until the reply lands or the deadline passes, since the menu under test may be served
 * from that same thread. Peer owns the connection and is destroyed on thread_.
 */
#include "tests/support/dbusmenu_client.hpp"

#include <gio/gio.h>

#include <mutex>

#include "shell/core/gobject_ptr.hpp"
#include "shell/services/variant_ptr.hpp"
#include "tests/support/bus_wait.hpp"

namespace vexa::testing {

namespace {

using shell::services::VariantPtr;

// One call's answer, filled on the peer thread and read by the waiting caller.
struct Reply {
    // Guards done, value and error, which on_reply writes on the peer thread and call reads on the
    // caller's.
    std::mutex mutex;
    bool done = false;
    VariantPtr value;
    std::string error;
};

// Everything one method call needs, copied into the posted task.
struct Call {
    std::string bus_name, path, interface, method;
    GVariant* params;  // floating; the call takes it
    const GVariantType* reply_type;
};

// Takes back the heap shared_ptr made in call and frees it on return, so the Reply lives as long
// as either side holds it, even after the caller gave up at its deadline.
void on_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept {
    std::unique_ptr<std::shared_ptr<Reply>> reply(static_cast<std::shared_ptr<Reply>*>(data));
    shell::ErrorPtr error;
    GVariant* value =
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out_param());
    std::lock_guard lock((*reply)->mutex);
    if (value)
        (*reply)->value.reset(value);
    else
        (*reply)->error = error.text();
    (*reply)->done = true;
}

}  // namespace

struct DbusmenuClient::Peer {
    shell::GObjectPtr<GDBusConnection> connection;
    // Closes the connection before the last reference drops; the client's destructor runs this on
    // thread_.
    ~Peer() {
        if (connection) g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    }
};

namespace {

shell::Result<VariantPtr> call(PeerThread& thread, GDBusConnection* connection, Call c,
                               Deadline deadline) {
    auto reply = std::make_shared<Reply>();
    // The call's own timeout follows the remaining deadline but never drops below 1 ms, so an
    // exhausted deadline still gives a positive value.
    int timeout = std::max(1, static_cast<int>(remaining(deadline).count()));
    // Only the Reply crosses threads: the call is started on thread_ and on_reply fills it there.
    thread.post([connection, c, reply, timeout] {
        g_dbus_connection_call(connection, c.bus_name.c_str(), c.path.c_str(), c.interface.c_str(),
                               c.method.c_str(), c.params, c.reply_type, G_DBUS_CALL_FLAGS_NONE,
                               timeout, nullptr, on_reply, new std::shared_ptr<Reply>(reply));
    });
    // Pumping this thread's default context keeps any service living on this thread able to answer
    // the call.
    bool done = iterate_until(
        nullptr,
        [&] {
            std::lock_guard lock(reply->mutex);
            return reply->done;
        },
        remaining(deadline));
    std::lock_guard lock(reply->mutex);
    // On timeout the call may still be pending; the Reply stays valid through its shared
    // ownership.
    if (!done) return shell::failf("{} timed out", c.method);
    if (!reply->value) return shell::failf("{} failed: {}", c.method, reply->error);
    return std::move(reply->value);
}

std::string string_property(GVariant* props, const char* key, const char* fallback) {
    const char* value = nullptr;
    // The "&s" format borrows the string inside props; it is copied into the returned std::string
    // before props is released.
    if (g_variant_lookup(props, key, "&s", &value)) return value;
    return fallback;
}

bool bool_property(GVariant* props, const char* key) {
    gboolean value = TRUE;  // dbusmenu leaves out properties that hold their default
    g_variant_lookup(props, key, "b", &value);
    return value;
}

// Reads one (id, properties, children) node without descending into children; a missing type
// counts as "standard" and a missing label as empty.
DbusMenuEntry read_entry(GVariant* node) {
    DbusMenuEntry entry;
    gint32 id = 0;
    GVariant* props = nullptr;
    GVariant* children = nullptr;
    g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
    entry.id = id;
    entry.type = string_property(props, "type", "standard");
    entry.label = string_property(props, "label", "");
    entry.enabled = bool_property(props, "enabled");
    entry.visible = bool_property(props, "visible");
    g_variant_unref(props);
    g_variant_unref(children);
    return entry;
}

}  // namespace

shell::Result<std::unique_ptr<DbusmenuClient>> DbusmenuClient::connect(const std::string& bus_name,
                                                                       const std::string& item_path,
                                                                       Deadline deadline) {
    // peer_ and item_path_ must be set before item_property, which calls through both.
    std::unique_ptr<DbusmenuClient> client(new DbusmenuClient());
    client->bus_name_ = bus_name;
    client->peer_ = std::make_unique<Peer>();
    // The connection is opened on thread_, where every later call is issued too.
    auto connection = client->thread_.run([] { return connect_private_session_bus(); });
    if (!connection) return shell::failf("no session bus: {}", connection.error().text());
    client->peer_->connection = std::move(*connection);
    client->item_path_ = item_path;
    auto menu = client->item_property("Menu", deadline);
    if (!menu) return shell::fail(menu.error());
    // Menu must hold an object path; anything not starting with '/' fails the connect.
    if (!menu->starts_with('/')) return shell::fail("the item's Menu is not an object path");
    client->menu_path_ = *menu;
    return client;
}

shell::Result<std::string> DbusmenuClient::item_property(const std::string& name,
                                                         Deadline deadline) {
    auto reply = call(
        thread_, peer_->connection.get(),
        {bus_name_, item_path_, "org.freedesktop.DBus.Properties", "Get",
         g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()), G_VARIANT_TYPE("(v)")},
        deadline);
    if (!reply) return shell::fail(reply.error());
    GVariant* value = nullptr;
    g_variant_get(reply->get(), "(v)", &value);
    VariantPtr owned(value);
    // A string or an object path both read out through g_variant_get_string; any other type fails.
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) &&
        !g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        return shell::failf("the item's {} is not text", name);
    return std::string(g_variant_get_string(value, nullptr));
}

DbusmenuClient::~DbusmenuClient() {
    // The connection is closed and released on thread_, the thread that opened it.
    thread_.run([this] { peer_.reset(); });
}

// GetLayout from root id 0, depth -1, with no property filter; only the root's direct children
// become entries, each boxed in a variant.
shell::Result<std::vector<DbusMenuEntry>> DbusmenuClient::layout(Deadline deadline) {
    auto reply = call(thread_, peer_->connection.get(),
                      {bus_name_, menu_path_, "com.canonical.dbusmenu", "GetLayout",
                       g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                       G_VARIANT_TYPE("(u(ia{sv}av))")},
                      deadline);
    if (!reply) return shell::fail(reply.error());
    // Child 1 of the reply is the root node, whose child 2 is the array of children.
    GVariant* root = g_variant_get_child_value(reply->get(), 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    std::vector<DbusMenuEntry> entries;
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* node = g_variant_get_variant(boxed);
        entries.push_back(read_entry(node));
        g_variant_unref(node);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    return entries;
}

shell::Result<std::vector<DbusMenuEntry>> DbusmenuClient::wait_for_layout(
    const std::function<bool(const std::vector<DbusMenuEntry>&)>& matches, Deadline deadline) {
    // Starts as a failure, so an error can still be returned even if no read succeeds.
    shell::Result<std::vector<DbusMenuEntry>> last = shell::fail("no layout read");
    while (true) {
        last = layout(deadline);
        if (last && matches(*last)) return last;
        // A short pause between reads; the menu is served from the caller's thread, so keep it
        // running meanwhile.
        auto next = std::min(deadline, deadline_in(std::chrono::milliseconds(25)));
        iterate_until(
            nullptr, [] { return false; }, remaining(next));
        // Checked after the pause, so the layout is read at least once even when the deadline has
        // passed; a last failed read is returned in place of the generic mismatch.
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    if (!last) return last;
    return shell::fail("the layout never matched");
}

shell::Result<> DbusmenuClient::click(int id, Deadline deadline) {
    // Event timestamp in milliseconds of the monotonic clock, truncated to 32 bits.
    auto now = static_cast<guint32>(g_get_monotonic_time() / 1000);
    auto reply = call(
        thread_, peer_->connection.get(),
        {bus_name_, menu_path_, "com.canonical.dbusmenu", "Event",
         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), now), G_VARIANT_TYPE("()")},
        deadline);
    if (!reply) return shell::fail(reply.error());
    return {};
}

std::vector<std::string> labels_of(const std::vector<DbusMenuEntry>& entries) {
    std::vector<std::string> out;
    // Separators show as "-", so a layout compares with a list such as {"Open", "-", "Quit"}.
    for (const auto& e : entries) out.push_back(e.type == "separator" ? "-" : e.label);
    return out;
}

std::vector<int> ids_of(const std::vector<DbusMenuEntry>& entries) {
    std::vector<int> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
}

// Clicks the first top-level entry whose label matches exactly; nested entries are not searched.
shell::Result<> click_tray_item(DbusmenuClient& menu, std::string_view label, Deadline deadline) {
    auto layout = menu.layout(deadline);
    if (!layout) return shell::fail(layout.error());
    for (const auto& e : *layout)
        if (e.label == label) return menu.click(e.id, deadline);
    return shell::fail("no menu entry \"" + std::string(label) + "\"");
}

}  // namespace vexa::testing
