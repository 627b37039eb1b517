/*
 * Sends desktop notifications and permission queries to the org.freedesktop.Notifications server
 * from a dedicated context thread, and turns the server's signals back into actions for listeners.
 * show and is_permission_granted wrap each call in a heap Request and post start to that thread.
 * start waits for one shared session-bus connection, then sends either GetServerInformation (a
 * permission query) or Notify, the latter after the cached capabilities when there is a body.
 * Outcomes reach callers through ContextCompletion, in the caller's own main context. Notify
 * replies fill shown_, which the server's signals read and prune; NameOwnerChanged drops the
 * cached capabilities.
 */
#include "shell/services/notifications.hpp"

#include <algorithm>
#include <string_view>

#include "shell/services/context_thread.hpp"
#include "shell/services/variant_ptr.hpp"

namespace shell::services {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kDefaultAction = "default";
// Upper bound on entries in shown_; notify_answered trims the map back to this size after each
// insert.
constexpr std::size_t kMaxKeptNotifications = 1000;

// Strips a trailing ".desktop" only when something precedes it: "vexa.desktop" becomes "vexa",
// while ".desktop" alone (size 8, not greater than 8) is returned unchanged.
std::string without_desktop_suffix(std::string entry) {
    constexpr std::string_view suffix = ".desktop";
    if (entry.size() > suffix.size() && entry.ends_with(suffix)) {
        entry.resize(entry.size() - suffix.size());
    }
    return entry;
}

// The GError text without GDBus's "GDBus.Error:<remote error name>: " prefix.
std::string dbus_error_text(ErrorPtr& error) {
    // The search for ": " starts after the prefix, so "GDBus.Error:a.b.C: gone" becomes "gone";
    // text with no such separator is returned whole.
    std::string text = error.text();
    constexpr std::string_view prefix = "GDBus.Error:";
    if (text.starts_with(prefix)) {
        auto colon = text.find(": ", prefix.size());
        if (colon != std::string::npos) text.erase(0, colon + 2);
    }
    return text;
}

std::string markup_escaped(const std::string& text) {
    // Escapes &, <, > and quotes so that a markup-reading server shows the body literally; the
    // length is passed explicitly and the newly allocated result is handed to take_string.
    return take_string(g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size())));
}

// Exact string match; an empty list gives false, so the body is then sent as plain text.
bool has_capability(const std::vector<std::string>& capabilities, std::string_view wanted) {
    return std::find(capabilities.begin(), capabilities.end(), wanted) != capabilities.end();
}

// False for a null error; separates a server that stays silent from one that answers with an
// error.
bool timed_out(ErrorPtr& error) {
    return error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
}

// A Completion that settles in the main context of the thread that made it, whichever thread
// the outcome comes from.
template <class T>
class ContextCompletion {
  public:
    // Takes a reference on the thread-default context of the thread that constructs it; settle
    // later delivers there whichever thread calls it.
    explicit ContextCompletion(Completion<T> done)
        : context_(g_main_context_ref_thread_default()), done_(std::move(done)) {}
    ContextCompletion(const ContextCompletion&) = delete;
    ContextCompletion& operator=(const ContextCompletion&) = delete;
    ~ContextCompletion() {
        // A completion still pending at destruction is failed with kNotCompleted rather than left
        // waiting for ever.
        if (done_.pending()) settle(fail(std::string(kNotCompleted)));
        g_main_context_unref(context_);
    }

    // Moves the completion and the outcome into a heap Job run once by an idle source on the saved
    // context; the source's destroy notify deletes the Job whether or not it ran.
    void settle(Result<T> outcome) {
        if (!done_.pending()) return;
        auto* job = new Job{std::move(done_), std::move(outcome)};
        GSource* source = g_idle_source_new();
        // An idle source defaults to G_PRIORITY_DEFAULT_IDLE; raising it lets the outcome run
        // alongside ordinary events instead of after them.
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, &Job::run, job, &Job::free);
        g_source_attach(source, context_);
        // Once attached, the context holds the source until it has run.
        g_source_unref(source);
    }

  private:
    struct Job {
        Completion<T> done;
        Result<T> outcome;
        static gboolean run(gpointer data) noexcept {
            auto* job = static_cast<Job*>(data);
            job->done.settle(std::move(job->outcome));
            return G_SOURCE_REMOVE;
        }
        static void free(gpointer data) noexcept { delete static_cast<Job*>(data); }
    };

    GMainContext* context_;
    Completion<T> done_;
};

// User data for a GetCapabilities call, freed by capabilities_ready; the generation captured at
// send time lets capabilities_answered tell whether the answer came from the server that owns the
// name now.
struct CapabilitiesCall {
    NotificationService* service;
    uint64_t generation;
};

}  // namespace

// One show or permission query, from the caller's call until its outcome is handed back.
struct NotificationService::Request {
    // Lets the static GDBus callbacks, which get only the Request, reach the service.
    NotificationService* owner;
    std::optional<Notification> notification;  // none: the permission query
    // Only one of shown and granted is set; granted decides the path start takes, and finish
    // reports through whichever is present.
    std::optional<ContextCompletion<uint32_t>> shown;
    std::optional<ContextCompletion<bool>> granted;
    // Fixed when the Request is built on the caller's thread, so queueing, connecting and the
    // capabilities call all count against one kCallTimeout.
    std::chrono::steady_clock::time_point deadline =
        std::chrono::steady_clock::now() + NotificationService::kCallTimeout;

    // What is left of the time the server has, for the next call (at least 1 ms, since 0 would
    // ask GDBus for its own default).
    int timeout_ms() const {
        // Example: 4200 ms after the request was made, 800 ms are left; 300 ms past the deadline
        // the count is -300 and is raised to 1.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<int64_t>(left.count(), 1));
    }
};

NotificationService::NotificationService(std::string app_name, std::string desktop_entry)
    : app_name_(std::move(app_name)),
      desktop_entry_(without_desktop_suffix(std::move(desktop_entry))) {}

NotificationService::~NotificationService() {
    // Runs before the members go, so the service thread never touches a destroyed object.
    stop();
}

ContextThread& NotificationService::thread() {
    // show and is_permission_granted may come from any thread; the thread starts with the first of
    // them, and stop takes it away under the same lock.
    std::lock_guard lock(thread_mutex_);
    if (!thread_) thread_ = std::make_unique<ContextThread>("notification-actions");
    return *thread_;
}

void NotificationService::show(Notification notification, Completion<uint32_t> done) {
    // Built on the caller's thread so that ContextCompletion captures that thread's context; the
    // service thread owns the Request from here, and finish deletes it.
    auto* request = new Request{this};
    request->notification = std::move(notification);
    request->shown.emplace(std::move(done));
    thread().post([this, request] { start(request); });
}

void NotificationService::is_permission_granted(Completion<bool> done) {
    auto* request = new Request{this};
    request->granted.emplace(std::move(done));
    thread().post([this, request] { start(request); });
}

void NotificationService::start(Request* request) {
    // Settled and freed at once, without joining requests_.
    if (stopped_) return finish(request, fail("the notification service stopped"));
    // Tracked so that stop can settle it if no answer arrives first.
    requests_.insert(request);
    when_connected([this, request](Result<GDBusConnection*> connection) {
        if (!connection) return finish(request, fail(connection.error()));
        // Any reply to GetServerInformation counts as granted; information_ready reports success
        // with a placeholder 0.
        if (request->granted) {
            g_dbus_connection_call(*connection, kName, kPath, kInterface, "GetServerInformation",
                                   nullptr, G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE,
                                   request->timeout_ms(), nullptr, information_ready, request);
            return;
        }
        // A server that reads markup would blank a body with a bare "&".
        if (!request->notification->body) return send_notify(request, false);
        when_capabilities_known(request, [this, request](Result<bool> markup) {
            if (!markup) return finish(request, fail(markup.error()));
            send_notify(request, *markup);
        });
    });
}

void NotificationService::finish(Request* request, Result<uint32_t> outcome) {
    if (request->shown) request->shown->settle(std::move(outcome));
    // A permission query only learns success or failure: an error becomes false, not an error.
    if (request->granted) request->granted->settle(outcome.has_value());
    requests_.erase(request);
    delete request;
}

void NotificationService::when_connected(BusStep next) {
    // Once connected, the step runs at once on this thread.
    if (connection_) return next(connection_.get());
    bus_waiters_.push_back(std::move(next));
    // Only the first waiter starts g_bus_get; e.g. three requests before the bus answers make one
    // call and three queued steps, all run by connected.
    if (bus_waiters_.size() == 1) g_bus_get(G_BUS_TYPE_SESSION, nullptr, bus_ready, this);
}

void NotificationService::bus_ready(GObject*, GAsyncResult* result, gpointer self) noexcept {
    ErrorPtr error;
    auto connection =
        GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, error.out_param()));
    static_cast<NotificationService*>(self)->connected(std::move(connection), error.text());
}

void NotificationService::connected(GObjectPtr<GDBusConnection> connection, std::string error) {
    // The waiters are taken before the stopped check, so a stopped service drops them without
    // running them and keeps no connection.
    auto waiters = std::exchange(bus_waiters_, {});
    if (stopped_) return;
    if (!connection) {
        // Each waiting request fails; connection_ stays empty, so the next request tries g_bus_get
        // again.
        for (auto& next : waiters)
            next(failf("could not show the notification: no session bus: {}", error));
        return;
    }
    connection_ = std::move(connection);
    // Subscribed before any notification is sent, so that no click can be missed; on this
    // thread, so that the signals are delivered here.
    for (const char* signal : {"ActionInvoked", "ActivationToken", "NotificationClosed"}) {
        subscriptions_.push_back(g_dbus_connection_signal_subscribe(
            connection_.get(), kName, kInterface, signal, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            &NotificationService::signal_trampoline, this, nullptr));
    }
    // arg0 filtered to kName: fires when a notification server appears, leaves or is replaced.
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        connection_.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", kName, G_DBUS_SIGNAL_FLAGS_NONE,
        &NotificationService::owner_trampoline, this, nullptr));
    // Run only after the subscriptions, so no Notify is sent before signals can be received.
    for (auto& next : waiters) next(connection_.get());
}

void NotificationService::when_capabilities_known(Request* request, CapabilitiesStep next) {
    // Cached capabilities answer at once, without a bus call.
    if (capabilities_) return next(has_capability(*capabilities_, "body-markup"));
    capabilities_waiters_.push_back(std::move(next));
    // Only one GetCapabilities is in flight; it uses the remaining time of the request that
    // started it, and later requests wait on its answer.
    if (capabilities_waiters_.size() > 1) return;  // asked already
    g_dbus_connection_call(connection_.get(), kName, kPath, kInterface, "GetCapabilities", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, request->timeout_ms(),
                           nullptr, capabilities_ready,
                           new CapabilitiesCall{this, owner_generation_});
}

void NotificationService::capabilities_ready(GObject* connection, GAsyncResult* result,
                                             gpointer data) noexcept {
    // Owns the heap CapabilitiesCall, so it is freed on every return path.
    std::unique_ptr<CapabilitiesCall> call(static_cast<CapabilitiesCall*>(data));
    ErrorPtr error;
    auto reply = adopt_variant(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, error.out_param()));
    if (!reply) {
        // A server that cannot say is sent plain text; one that does not answer in time is not
        // sent anything.
        if (timed_out(error)) {
            return call->service->capabilities_answered(
                call->generation,
                failf("could not show the notification: {}", dbus_error_text(error)));
        }
        // Any error other than a timeout is treated as an empty list: no markup, plain text.
        return call->service->capabilities_answered(call->generation, std::vector<std::string>{});
    }
    std::vector<std::string> capabilities;
    GVariantIter* iter = nullptr;
    const char* item = nullptr;
    g_variant_get(reply.get(), "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &item)) capabilities.emplace_back(item);
    g_variant_iter_free(iter);
    call->service->capabilities_answered(call->generation, std::move(capabilities));
}

void NotificationService::capabilities_answered(uint64_t generation,
                                                Result<std::vector<std::string>> answer) {
    // Kept only when it came from the server that owns the name now.
    if (answer && !answer->empty() && generation == owner_generation_) capabilities_ = *answer;
    Result<bool> markup = answer ? Result<bool>(has_capability(*answer, "body-markup"))
                                 : Result<bool>(fail(answer.error()));
    // The list is swapped out before the steps run, so it is already empty while they run.
    for (auto& next : std::exchange(capabilities_waiters_, {})) next(markup);
}

void NotificationService::server_changed() {
    // The next request asks the new server; a capabilities call already in flight is recognised as
    // stale by its generation.
    capabilities_.reset();
    ++owner_generation_;
}

void NotificationService::send_notify(Request* request, bool markup) {
    const Notification& notification = *request->notification;
    std::string body;
    // Escaped only when the server reads markup; otherwise the text is sent unchanged.
    if (notification.body) body = markup ? markup_escaped(*notification.body) : *notification.body;
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(desktop_entry_.c_str()));
    // The default action makes the server report a click on the notification's body.
    const char* actions[] = {kDefaultAction, "", nullptr};
    // replaces_id 0 asks for a new notification, the empty string is the icon, and -1 leaves the
    // expiry to the server; the hints builder is ended and consumed here.
    GVariant* args = g_variant_new("(susss^asa{sv}i)", app_name_.c_str(), 0u, "",
                                   notification.title.c_str(), body.c_str(), actions, &hints, -1);
    g_dbus_connection_call(connection_.get(), kName, kPath, kInterface, "Notify", args,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, request->timeout_ms(),
                           nullptr, notify_ready, request);
}

void NotificationService::notify_ready(GObject* connection, GAsyncResult* result,
                                       gpointer data) noexcept {
    auto* request = static_cast<Request*>(data);
    ErrorPtr error;
    auto reply = adopt_variant(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, error.out_param()));
    // The service is alive while the request is: a stopped service settles its requests and
    // never runs this thread's callbacks again.
    request->owner->notify_answered(request, reply.get(), error);
}

void NotificationService::notify_answered(Request* request, GVariant* reply, ErrorPtr& error) {
    if (!reply)
        return finish(request,
                      failf("could not show the notification: {}", dbus_error_text(error)));
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    const Notification& n = *request->notification;
    // The reply comes before any signal about the notification, in the order the bus sent them.
    shown_[id] = NotificationData{id, n.title, n.body, n.extra};
    // A server that never reports closed notifications must not make this grow for the whole
    // run: the oldest are dropped (a click on them then does nothing).
    while (shown_.size() > kMaxKeptNotifications) shown_.erase(shown_.begin());
    finish(request, id);
}

void NotificationService::information_ready(GObject* connection, GAsyncResult* result,
                                            gpointer data) noexcept {
    auto* request = static_cast<Request*>(data);
    ErrorPtr error;
    auto reply = adopt_variant(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, error.out_param()));
    // The value is a placeholder: finish turns success into true for the permission query.
    Result<uint32_t> answered = reply ? Result<uint32_t>(0u) : Result<uint32_t>(fail(error.text()));
    request->owner->finish(request, std::move(answered));
}

void NotificationService::add_listener(Listener listener) {
    // Guarded because listeners may be added from any thread while on_action copies them on the
    // service thread.
    std::lock_guard lock(listeners_mutex_);
    listeners_.push_back(std::move(listener));
}

void NotificationService::stop() {
    std::unique_ptr<ContextThread> thread;
    {
        std::lock_guard lock(thread_mutex_);
        // Taken under the lock so that the thread is torn down outside it.
        thread = std::move(thread_);
    }
    // No thread means no request was ever made: there is nothing to undo.
    if (!thread) return;
    thread->invoke([this] {
        for (unsigned id : subscriptions_)
            g_dbus_connection_signal_unsubscribe(connection_.get(), id);
        subscriptions_.clear();
        // Callers still waiting hear that nothing more comes; the calls' own callbacks never run
        // once this thread has stopped.
        // A call's callback may still run in this last turn of the loop, so a request is only
        // settled here; the callback frees it, or the process's end does.
        stopped_ = true;
        // Swapped out, so a finish still to come finds nothing in requests_ to erase.
        for (Request* request : std::exchange(requests_, {})) {
            if (request->shown) request->shown->settle(fail("the notification service stopped"));
            if (request->granted) request->granted->settle(false);
        }
        // Queued steps are dropped without being run; their requests were settled just above.
        bus_waiters_.clear();
        capabilities_waiters_.clear();
    });
    thread.reset();
}

void NotificationService::signal_trampoline(GDBusConnection*, const char*, const char*, const char*,
                                            const char* signal, GVariant* parameters,
                                            gpointer self) noexcept {
    static_cast<NotificationService*>(self)->on_signal(signal, parameters);
}

void NotificationService::owner_trampoline(GDBusConnection*, const char*, const char*, const char*,
                                           const char*, GVariant*, gpointer self) noexcept {
    // Any change of owner of the server's name, whatever the parameters.
    static_cast<NotificationService*>(self)->server_changed();
}

void NotificationService::on_signal(const char* signal, GVariant* parameters) {
    guint32 id = 0;
    const char* text = nullptr;
    // ActionInvoked and ActivationToken both carry (us), so the signal name decides which it is.
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        g_variant_get(parameters, "(u&s)", &id, &text);
        if (g_strcmp0(signal, "ActionInvoked") == 0) return on_action(id, text);
        // The server sends a notification's activation token just before its action.
        if (shown_.contains(id)) tokens_[id] = text;
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        // The close reason is read but not used; the id's data and any token are dropped.
        shown_.erase(id);
        tokens_.erase(id);
    }
}

void NotificationService::on_action(uint32_t id, const std::string& key) {
    NotificationAction action;
    auto shown = shown_.find(id);
    // Other programs' notifications on the same server are none of ours.
    if (shown == shown_.end()) return;
    action.data = shown->second;
    // A token is handed out once: it is moved into the action and erased.
    if (auto token = tokens_.find(id); token != tokens_.end()) {
        action.activation_token = std::move(token->second);
        tokens_.erase(token);
    }
    // The server's default action, a click on the body, is reported as "tap".
    action.id = key == kDefaultAction ? "tap" : key;
    // Listeners run on a copy, outside the mutex, so one may add a listener without deadlock.
    for (const auto& listener : listeners_copy()) listener(action);
}

std::vector<NotificationService::Listener> NotificationService::listeners_copy() {
    std::lock_guard lock(listeners_mutex_);
    return listeners_;
}

}  // namespace shell::services
