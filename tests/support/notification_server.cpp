#include "tests/support/notification_server.hpp"

#include <functional>

#include "shell/services/context_thread.hpp"
#include "shell/services/variant_ptr.hpp"
#include "tests/support/bus_wait.hpp"

namespace vexa::testing {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='i' direction='in'/><arg type='u' direction='out'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "</interface></node>";

// Parsed once on first use and kept for the process; the XML declares a single interface, so index
// 0 is it.
GDBusInterfaceInfo* interface_info() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return node->interfaces[0];
}

// g_variant_print with TRUE keeps type annotations on values that are not strings.
std::string hint_text(GVariant* value) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        return g_variant_get_string(value, nullptr);
    }
    return shell::take_string(g_variant_print(value, TRUE));
}

// The pointers borrow from items, which is enough because g_variant_new_strv copies the strings;
// an empty list gives an empty array.
GVariant* strv_tuple(const std::vector<std::string>& items) {
    std::vector<const char*> pointers;
    for (const auto& item : items) pointers.push_back(item.c_str());
    return g_variant_new("(@as)",
                         g_variant_new_strv(pointers.data(), static_cast<gssize>(pointers.size())));
}

// The bus daemon's answer to RequestName with DO_NOT_QUEUE: 1 owner, 3 taken; 0 on an error.
guint32 request_name(GDBusConnection* connection, shell::ErrorPtr& error) {
    auto reply = shell::services::adopt_variant(g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", kName, 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out_param()));
    // Stays 0 when the call fails and reply is empty, which export_and_own reads as an error.
    guint32 answer = 0;
    if (reply) g_variant_get(reply.get(), "(u)", &answer);
    return answer;
}

}  // namespace

NotificationServer::NotificationServer(std::vector<std::string> capabilities)
    : capabilities_(std::move(capabilities)) {}

// The constructor is private, so the server is built with new; the connection must be set before
// export_and_own, which registers on it.
shell::Result<std::unique_ptr<NotificationServer>> NotificationServer::start(
    std::vector<std::string> capabilities) {
    std::unique_ptr<NotificationServer> server(new NotificationServer(std::move(capabilities)));
    auto connection = connect_private_session_bus();
    if (!connection) return shell::fail(connection.error());
    server->connection_ = std::move(*connection);
    if (auto owned = server->export_and_own(); !owned) return shell::fail(owned.error());
    return server;
}

shell::Result<> NotificationServer::export_and_own() {
    // Static because GDBus keeps the vtable pointer for as long as the object stays registered;
    // only method calls are handled.
    static const GDBusInterfaceVTable vtable = {&NotificationServer::on_method_call, nullptr,
                                                nullptr};
    // Registering from inside the thread makes GDBus dispatch method calls to that thread's
    // context, where on_method_call and the hold timers run.
    thread_ = std::make_unique<shell::services::ContextThread>("notification-server");
    shell::ErrorPtr error;
    thread_->invoke([&] {
        registration_ = g_dbus_connection_register_object(
            connection_.get(), kPath, interface_info(), &vtable, this, nullptr, error.out_param());
    });
    if (registration_ == 0) return shell::failf("cannot export the server: {}", error.text());
    // A server of an earlier test may still be leaving the bus: wait a while for the name.
    guint32 answer = 0;
    GMainContext* context = g_main_context_new();
    iterate_until(
        context,
        [&] {
            // Each attempt overwrites error; the predicate is met once the answer is anything but
            // 3, so 1 stops at once, 0 stops with the error, and 3 is retried for up to five
            // seconds.
            answer = request_name(connection_.get(), error);
            return answer != 3;
        },
        std::chrono::seconds(5));
    g_main_context_unref(context);
    if (answer == 0) return shell::failf("cannot request {}: {}", kName, error.text());
    // Any other answer reaches here, a 3 left when the five seconds ran out included.
    if (answer != 1) return shell::failf("{} is owned by another process", kName);
    return {};
}

// The object is unregistered on the server thread before that thread is released, and the
// connection is closed only after both.
NotificationServer::~NotificationServer() {
    if (thread_) {
        thread_->invoke([this] {
            if (registration_)
                g_dbus_connection_unregister_object(connection_.get(), registration_);
        });
        thread_.reset();
    }
    if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
}

std::vector<ReceivedNotification> NotificationServer::notifications() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<uint32_t> NotificationServer::closed_by_client() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool NotificationServer::wait_for_notifications(size_t count,
                                                std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting, so a count already reached returns true at once;
    // false means the timeout passed with fewer than count notifications.
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

// Affects later GetCapabilities answers only; handle reads capabilities_ under the same lock.
void NotificationServer::set_capabilities(std::vector<std::string> capabilities) {
    std::lock_guard lock(mutex_);
    capabilities_ = std::move(capabilities);
}

void NotificationServer::emit_action_invoked(uint32_t id, std::string_view key) {
    // The temporary string lives to the end of the full expression, and g_variant_new copies it.
    emit("ActionInvoked", g_variant_new("(us)", id, std::string(key).c_str()));
}

void NotificationServer::emit_activation_token(uint32_t id, std::string_view token) {
    emit("ActivationToken", g_variant_new("(us)", id, std::string(token).c_str()));
}

void NotificationServer::emit_notification_closed(uint32_t id, uint32_t reason) {
    emit("NotificationClosed", g_variant_new("(uu)", id, reason));
}

// A null destination broadcasts the signal; the floating parameters are consumed by the call.
void NotificationServer::emit(const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection_.get(), nullptr, kPath, kInterface, signal, parameters,
                                  nullptr);
}

namespace {

// A call that is answered once its hold is over.
struct HeldCall {
    // Calls back into handle, so the answer reflects the server's state when the timer fires, not
    // when the call arrived.
    std::function<GVariant*(const char*, GVariant*)> answer;
    std::string method;
    // An extra reference, because the parameters GDBus passes are only borrowed for the duration
    // of on_method_call.
    shell::services::VariantPtr parameters;
    GDBusMethodInvocation* invocation;
    bool answered = false;

    // Marks the call answered first, because returning the value gives up the invocation reference
    // that free would otherwise drop.
    static gboolean run(gpointer data) noexcept {
        auto* call = static_cast<HeldCall*>(data);
        call->answered = true;
        g_dbus_method_invocation_return_value(
            call->invocation, call->answer(call->method.c_str(), call->parameters.get()));
        return G_SOURCE_REMOVE;
    }
    // A server that goes first leaves its held calls unanswered, as a hung one would.
    static void free(gpointer data) noexcept {
        auto* call = static_cast<HeldCall*>(data);
        if (!call->answered) g_object_unref(call->invocation);
        delete call;
    }
};

}  // namespace

// Only calls that arrive after this use the new hold; calls already on a timer keep theirs.
void NotificationServer::hold_calls(std::chrono::milliseconds hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
}

// A method never called reads 0; the transparent comparator lets a string_view look up without a
// copy.
size_t NotificationServer::calls(std::string_view method) const {
    std::lock_guard lock(mutex_);
    auto it = calls_.find(method);
    return it == calls_.end() ? 0 : it->second;
}

// Counts the call and reads the hold under one lock, so a call is counted before it is answered or
// held.
std::chrono::milliseconds NotificationServer::arrived(std::string_view method) {
    std::lock_guard lock(mutex_);
    ++calls_[std::string(method)];
    return hold_;
}

void NotificationServer::on_method_call(GDBusConnection*, const char*, const char*, const char*,
                                        const char* method, GVariant* parameters,
                                        GDBusMethodInvocation* invocation, gpointer self) noexcept {
    auto* server = static_cast<NotificationServer*>(self);
    const auto hold = server->arrived(method);
    if (hold.count() == 0) {
        g_dbus_method_invocation_return_value(invocation, server->handle(method, parameters));
        return;
    }
    auto* held = new HeldCall{
        [server](const char* name, GVariant* args) { return server->handle(name, args); }, method,
        shell::services::adopt_variant(g_variant_ref(parameters)), invocation};
    // Answered from this thread's context, which keeps serving the other calls meanwhile.
    GSource* timer = g_timeout_source_new(static_cast<guint>(hold.count()));
    // free runs when the source is destroyed, whether after run fired or unfired.
    g_source_set_callback(timer, &HeldCall::run, held, &HeldCall::free);
    g_source_attach(timer, g_main_context_get_thread_default());
    g_source_unref(timer);
}

// The interface declares four methods and GDBus rejects others, so whatever is not one of the
// first three is CloseNotification.
GVariant* NotificationServer::handle(const char* method, GVariant* parameters) {
    std::string_view name(method);
    if (name == "Notify") return notify(parameters);
    if (name == "GetCapabilities") {
        std::lock_guard lock(mutex_);
        return strv_tuple(capabilities_);
    }
    if (name == "GetServerInformation") {
        return g_variant_new("(ssss)", "vexa-test-server", "vexa", "1.0", "1.2");
    }
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    std::lock_guard lock(mutex_);
    closed_.push_back(id);
    return nullptr;
}

GVariant* NotificationServer::notify(GVariant* parameters) {
    ReceivedNotification note;
    const char *app_name, *icon, *summary, *body;
    GVariantIter *actions, *hints;
    // The &s strings borrow from parameters and are copied into note at once; the as and a{sv}
    // arguments come out as iterators that must be freed.
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app_name, &note.replaces_id, &icon, &summary,
                  &body, &actions, &hints, &note.timeout);
    note.app_name = app_name;
    note.app_icon = icon;
    note.summary = summary;
    note.body = body;
    const char* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) note.actions.emplace_back(action);
    const char* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
        note.hints[key] = hint_text(value);
        // Each value from {&sv} is a new reference, released once hint_text has read it.
        g_variant_unref(value);
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    std::lock_guard lock(mutex_);
    // Ids start at 1 and rise by one per Notify, even when replaces_id names an earlier one: the
    // first notification gets 1, the second 2.
    note.id = next_id_++;
    received_.push_back(note);
    changed_.notify_all();
    return g_variant_new("(u)", note.id);
}

}  // namespace vexa::testing
