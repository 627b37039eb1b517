/*
 * Makes one process per identifier the primary instance. start opens a private session-bus
 * connection, exports a SecondLaunch method from a helper context thread, then asks the bus for a
 * well-known name without queueing. When the name is taken, the object is withdrawn, the arguments
 * and working directory are sent to the owner by a blocking call, and role becomes Forwarded.
 * Without a session bus the process runs as Primary. release and reclaim give the name up and ask
 * for it again; incoming SecondLaunch calls are answered, then passed to the callback on the
 * helper thread.
 */
#include "shell/services/single_instance.hpp"

#include <cstdio>

#include "shell/services/context_thread.hpp"
#include "shell/services/single_instance_name.hpp"
#include "shell/services/variant_ptr.hpp"

namespace shell::services {
namespace {

constexpr const char* kInterface = "shell.SingleInstance";
constexpr const char* kIntrospection =
    "<node><interface name='shell.SingleInstance'>"
    "<method name='SecondLaunch'><arg type='as' name='args' direction='in'/>"
    "<arg type='s' name='cwd' direction='in'/></method>"
    "</interface></node>";
constexpr int kForwardTimeoutMs = 10000;
// With this flag RequestName answers at once instead of waiting in line for the name.
constexpr guint32 kDoNotQueue = 4;  // DBUS_NAME_FLAG_DO_NOT_QUEUE
// RequestName reply codes taken as owning the name; any other answer means another process has it.
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

GDBusInterfaceInfo* interface_info() {
    // Parsed once and kept for the life of the process.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // The XML declares one interface, so index 0 is it.
    return node->interfaces[0];
}

// A connection of our own, so that owning and releasing the name concerns this object only.
Result<GObjectPtr<GDBusConnection>> connect_session_bus() {
    ErrorPtr error;
    GCharPtr address(
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out_param()));
    if (!address) return fail(error.text());
    // MESSAGE_BUS_CONNECTION makes GDBus register with the bus daemon, giving the connection a
    // unique name so it can own names.
    auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.get(), flags, nullptr, nullptr, error.out_param());
    if (!connection) return fail(error.text());
    return GObjectPtr<GDBusConnection>::adopt(connection);
}

VariantPtr call_bus_daemon(GDBusConnection* connection, const char* method, GVariant* args,
                           ErrorPtr& error) {
    // Both RequestName and ReleaseName reply with (u); -1 uses the default timeout.
    return adopt_variant(g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        args, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out_param()));
}

}  // namespace

SingleInstance::SingleInstance(std::string bus_name, Callback callback)
    : bus_name_(std::move(bus_name)),
      object_path_(single_instance_object_path(bus_name_)),
      callback_(std::move(callback)) {}

SingleInstance::~SingleInstance() {
    unexport_object();
    // Unexported first, on the helper thread; closing the connection ends its ownership of the
    // name at the bus.
    if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::start(std::string identifier,
                                                              std::vector<std::string> argv,
                                                              std::string cwd,
                                                              Callback on_second_launch,
                                                              InstanceRole& role) {
    std::unique_ptr<SingleInstance> self(
        new SingleInstance(single_instance_bus_name(identifier), std::move(on_second_launch)));
    // Primary unless forwarding succeeds below, including when there is no session bus.
    role = InstanceRole::Primary;
    auto connection = connect_session_bus();
    if (!connection) {
        fmt::print(stderr, "single instance: no session bus: {}\n", connection.error().text());
        // Returns success with no connection: this process then simply runs alone.
        return self;
    }
    self->connection_ = std::move(*connection);
    // Export before asking for the name, so a launch that finds us can always call us.
    if (auto exported = self->export_object(); !exported) return fail(exported.error());
    auto owned = self->request_name();
    if (!owned) return fail(owned.error());
    if (*owned) return self;
    // Withdrawn before forwarding, so this process answers no SecondLaunch calls.
    self->unexport_object();
    if (auto forwarded = self->forward(argv, cwd); !forwarded) return fail(forwarded.error());
    role = InstanceRole::Forwarded;
    return self;
}

Result<> SingleInstance::export_object() {
    static const GDBusInterfaceVTable vtable = {&SingleInstance::on_method_call, nullptr, nullptr};
    // Each export starts a thread; unexport_object destroys it.
    thread_ = std::make_unique<ContextThread>("single-instance");
    // Written from the helper thread and read once invoke has returned.
    Result<> result;
    // Registered from the thread, so that calls are dispatched on its context.
    thread_->invoke([&] {
        ErrorPtr error;
        registration_ = g_dbus_connection_register_object(connection_.get(), object_path_.c_str(),
                                                          interface_info(), &vtable, this, nullptr,
                                                          error.out_param());
        // A registration id of 0 means the object could not be registered.
        if (registration_ == 0) result = failf("single instance: {}", error.text());
    });
    return result;
}

void SingleInstance::unexport_object() {
    // No thread: never exported or already unexported, so a second call does nothing.
    if (!thread_) return;
    thread_->invoke([this] {
        if (registration_ != 0)
            g_dbus_connection_unregister_object(connection_.get(), registration_);
        registration_ = 0;
    });
    thread_.reset();
}

Result<bool> SingleInstance::request_name() {
    ErrorPtr error;
    auto reply = call_bus_daemon(connection_.get(), "RequestName",
                                 g_variant_new("(su)", bus_name_.c_str(), kDoNotQueue), error);
    if (!reply) return failf("single instance: could not request {}: {}", bus_name_, error.text());
    guint32 answer = 0;
    g_variant_get(reply.get(), "(u)", &answer);
    owns_name_ = answer == kPrimaryOwner || answer == kAlreadyOwner;
    return owns_name_;
}

Result<> SingleInstance::forward(const std::vector<std::string>& argv, const std::string& cwd) {
    std::vector<const char*> args;
    // The pointers borrow argv's strings, which outlive the call.
    for (const auto& arg : argv) args.push_back(arg.c_str());
    GVariant* strv = g_variant_new_strv(args.data(), static_cast<gssize>(args.size()));
    ErrorPtr error;
    auto reply = adopt_variant(g_dbus_connection_call_sync(
        connection_.get(), bus_name_.c_str(), object_path_.c_str(), kInterface, "SecondLaunch",
        g_variant_new("(@ass)", strv, cwd.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        kForwardTimeoutMs, nullptr, error.out_param()));
    if (!reply) {
        return failf("single instance: the running instance did not answer: {}", error.text());
    }
    return {};
}

void SingleInstance::release() {
    // Only the current owner releases; released_ marks that reclaim should ask again.
    if (!connection_ || !owns_name_) return;
    ErrorPtr error;
    // The reply and any error are ignored: the name counts as released either way.
    call_bus_daemon(connection_.get(), "ReleaseName", g_variant_new("(s)", bus_name_.c_str()),
                    error);
    owns_name_ = false;
    released_ = true;
}

Result<> SingleInstance::reclaim() {
    // With nothing released, reclaiming is a successful no-op.
    if (!connection_ || !released_) return {};
    auto owned = request_name();
    if (!owned) return fail(owned.error());
    if (!*owned) return failf("single instance: another process owns {} now", bus_name_);
    released_ = false;
    return {};
}

void SingleInstance::on_method_call(GDBusConnection*, const char*, const char*, const char*,
                                    const char* method, GVariant* parameters,
                                    GDBusMethodInvocation* invocation, gpointer data) noexcept {
    auto* self = static_cast<SingleInstance*>(data);
    if (g_strcmp0(method, "SecondLaunch") != 0) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "unknown method %s", method);
        return;
    }
    char** strv = nullptr;
    const char* cwd = nullptr;
    // ^as copies the strings into a new array, freed below; &s borrows cwd from parameters, copied
    // into launch first.
    g_variant_get(parameters, "(^as&s)", &strv, &cwd);
    SecondLaunch launch;
    for (char** arg = strv; arg && *arg; ++arg) launch.args.emplace_back(*arg);
    launch.cwd = cwd;
    g_strfreev(strv);
    // Answer first: the other process only waits to learn that it may end.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Runs on the helper thread, after the caller has been answered.
    if (self->callback_) self->callback_(std::move(launch));
}

}  // namespace shell::services
