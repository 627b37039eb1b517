/*
 * Runs a loopback HTTP server for tests on a thread of its own. start launches run on that thread,
 * which pushes a private main context, listens, and reports success or failure through a promise
 * the caller blocks on. It then spins the loop until the destructor queues a quit. Every request
 * flows on_request → serve → answer → respond: serve logs a RequestRecord under mutex_, answer
 * picks the report endpoint, an exact route or the default page, and respond writes it out. Both
 * the request log and the parsed reports wake changed_, which the wait_for_* methods block on from
 * the test thread.
 */
#include "tests/support/app_fixture.hpp"

#include <libsoup/soup.h>
#include <strings.h>

#include <future>

#include <fmt/format.h>

#include "shell/core/gobject_ptr.hpp"

namespace vexa::testing {

namespace {

using shell::GObjectPtr;

// Status that carries no body: respond skips setting a body only for this status with an empty
// body, and the report endpoint always answers with it.
constexpr unsigned no_content = 204;

// Every fixture page embeds this in its head, so window.report exists before the load handler
// calls it. It posts to a relative path, so the report reaches whichever origin served the page.
std::string_view snippet_source() {
    return R"js(
window.report = function (extra) {
  var body = {
    href: location.href,
    cookie: document.cookie,
    hasBridge: typeof window.vexaDesktop !== "undefined"
  };
  if (extra) { for (var key in extra) { body[key] = extra[key]; } }
  return fetch("/__report", {
    method: "POST",
    keepalive: true,
    headers: {"Content-Type": "application/json"},
    body: JSON.stringify(body)
  });
};
)js";
}

// Keeps headers in libsoup's iteration order, with repeated names as separate pairs, so
// RequestRecord::header finds the earliest one.
Headers collect_headers(SoupMessageHeaders* headers) {
    Headers out;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) out.emplace_back(name, value);
    return out;
}

std::string request_body(SoupServerMessage* msg) {
    SoupMessageBody* body = soup_server_message_get_request_body(msg);
    if (!body) return {};
    // The flattened bytes are a new reference owned here; they are released once copied into out,
    // and an empty body gives an empty string.
    GBytes* bytes = soup_message_body_flatten(body);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string out(data ? data : "", size);
    g_bytes_unref(bytes);
    return out;
}

// Snapshot of all a test may assert on. The path comes from libsoup's handler argument, the query
// is stored without its '?', and steady_clock times let tests order records.
RequestRecord record_of(SoupServerMessage* msg, const char* path) {
    RequestRecord r;
    r.method = soup_server_message_get_method(msg);
    r.path = path ? path : "";
    const char* query = g_uri_get_query(soup_server_message_get_uri(msg));
    r.query = query ? query : "";
    r.headers = collect_headers(soup_server_message_get_request_headers(msg));
    r.body = request_body(msg);
    r.time = std::chrono::steady_clock::now();
    return r;
}

// Matches the app path itself and anything below it, but not a sibling that merely shares the
// prefix: prefix and prefix + "/x" match, while prefix + "x" leaves rest as "x" and fails.
bool under_app_path(std::string_view path) {
    if (!path.starts_with(fixture_app_path)) return false;
    auto rest = path.substr(fixture_app_path.size());
    return rest.empty() || rest.front() == '/';
}

// Header names compare without case, as in HTTP; the length check first stops strncasecmp from
// accepting a mere prefix.
bool has_header(const Headers& headers, std::string_view name) {
    for (const auto& [n, v] : headers)
        if (n.size() == name.size() && strncasecmp(n.c_str(), name.data(), name.size()) == 0)
            return true;
    return false;
}

// Writes the status, then the route's own headers, then a default Cache-Control only when the
// route set none, then the body copied into libsoup's buffer so the Route need not outlive this
// call.
void respond(SoupServerMessage* msg, const Route& route) {
    soup_server_message_set_status(msg, route.status, nullptr);
    SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
    for (const auto& [name, value] : route.headers)
        soup_message_headers_append(out, name.c_str(), value.c_str());
    // The program's web engine must ask again every time, so the log sees every load.
    if (!has_header(route.headers, "Cache-Control"))
        soup_message_headers_append(out, "Cache-Control", "no-store");
    // An empty 204 gets neither content type nor body; any other route, even one with an empty
    // body, sends its content type.
    if (route.body.empty() && route.status == no_content) return;
    soup_server_message_set_response(msg, route.content_type.c_str(), SOUP_MEMORY_COPY,
                                     route.body.data(), route.body.size());
}

}  // namespace

// Linear scan that returns the first match, so with repeated headers only the earliest value is
// seen.
std::optional<std::string> RequestRecord::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (n.size() == name.size() && strncasecmp(n.c_str(), name.data(), name.size()) == 0)
            return v;
    return std::nullopt;
}

std::string fixture_report_snippet() {
    return std::string(snippet_source());
}

// Doubled braces in the format string come out as literal ones around the load handler. Arguments
// fill title, snippet, body and on_load in that order, and on_load runs at the window's load
// event, after the snippet has defined report.
std::string fixture_page(std::string_view title, std::string_view on_load,
                         std::string_view body_html) {
    return fmt::format(
        "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>{}</title>\n<script>{}</script>\n</head>\n<body>\n{}\n"
        "<script>\nwindow.addEventListener(\"load\", function () {{\n{}\n}});\n</script>\n"
        "</body>\n</html>\n",
        title, snippet_source(), body_html, on_load);
}

// Creates a private context and a loop bound to it; nothing runs until start spawns the thread.
AppFixture::AppFixture(std::uint16_t port)
    : port_(port), context_(g_main_context_new()), loop_(g_main_loop_new(context_.get(), FALSE)) {}

// Blocks until the server thread has either listened or failed. On failure run returns without
// entering the loop, so join is prompt; on success the thread keeps running the loop for the
// fixture's whole life.
shell::Result<std::unique_ptr<AppFixture>> AppFixture::start(std::uint16_t port) {
    std::unique_ptr<AppFixture> fixture(new AppFixture(port));
    std::promise<shell::Result<void>> started;
    auto result = started.get_future();
    // The thread holds a raw pointer; the destructor joins it before any member is destroyed.
    fixture->thread_ = std::thread([f = fixture.get(), p = std::move(started)]() mutable {
        f->run([&p](shell::Result<void> r) { p.set_value(std::move(r)); });
    });
    auto listening = result.get();
    if (!listening) {
        fixture->thread_.join();
        return shell::fail(listening.error());
    }
    return fixture;
}

AppFixture::~AppFixture() {
    // Quit from inside the loop: a quit made before the loop starts running would be lost.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) noexcept -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_.get(), nullptr);
    // The context keeps its own reference once the source is attached, so dropping ours at once
    // leaves it alive until it runs.
    g_source_attach(quit, context_.get());
    g_source_unref(quit);
    if (thread_.joinable()) thread_.join();
}

void AppFixture::run(std::function<void(shell::Result<void>)> started) {
    g_main_context_push_thread_default(context_.get());
    {
        // Created with the context pushed, so its sockets' sources attach to it.
        auto server = GObjectPtr<SoupServer>::adopt(soup_server_new(nullptr, nullptr));
        // A null path registers the handler for every path; this is the user data that on_request
        // casts back.
        soup_server_add_handler(server.get(), nullptr, &AppFixture::on_request, this, nullptr);
        auto listening = listen(server.get());
        bool ok = bool(listening);
        // Wakes start before the loop runs; ok is read first because listening is moved into the
        // call.
        started(std::move(listening));
        if (ok) g_main_loop_run(loop_.get());
        // Reached after the loop quits, or at once when listen failed; the server itself is
        // released at the end of this block, before the drain.
        soup_server_disconnect(server.get());
    }
    // Let the closed connections finish their own clean-up on this context.
    for (int i = 0; i < 100 && g_main_context_iteration(context_.get(), FALSE); ++i) {
    }
    // The drain above stops at the first iteration with nothing to dispatch or after 100, so
    // steady traffic cannot hold the thread forever.
    g_main_context_pop_thread_default(context_.get());
}

// Binds only the IPv4 loopback address; a taken port makes soup_server_listen fail, and its error
// text is carried back to start.
shell::Result<void> AppFixture::listen(SoupServer* server) {
    auto address = GObjectPtr<GSocketAddress>::adopt(
        g_inet_socket_address_new_from_string("127.0.0.1", port_));
    shell::ErrorPtr error;
    if (!soup_server_listen(server, address.get(), SoupServerListenOptions(0), error.out_param()))
        return shell::failf("cannot listen on 127.0.0.1:{}: {}", port_, error.text());
    return {};
}

// Static trampoline for libsoup's C callback; self is the fixture registered in run.
void AppFixture::on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                            gpointer self) noexcept {
    static_cast<AppFixture*>(self)->serve(msg, path);
}

// Runs on the server thread. The record is logged and waiters woken before the handler runs, so a
// test waiting on the request sees it even when the handler is slow.
void AppFixture::serve(SoupServerMessage* msg, const char* path) {
    RequestRecord request = record_of(msg, path);
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    changed_.notify_all();
    respond(msg, answer(request));
}

// Precedence: report endpoint, then an exact route, then the default page under the app path, else
// 404. The query is not part of request.path, so routes match whatever the query is.
Route AppFixture::answer(const RequestRecord& request) {
    if (request.path == fixture_report_path) {
        // Pages of other loopback origins may report too.
        Headers cors{{"Access-Control-Allow-Origin", "*"},
                     {"Access-Control-Allow-Headers", "Content-Type"},
                     {"Access-Control-Allow-Methods", "POST"}};
        // Only POSTs are logged; a preflight or any other method gets the same empty 204 with the
        // CORS headers.
        if (request.method == "POST") {
            // Non-throwing parse: invalid JSON becomes {"unparsed": body}, so the report still
            // reaches waiters.
            auto report = nlohmann::json::parse(request.body, nullptr, false);
            if (report.is_discarded()) report = nlohmann::json{{"unparsed", request.body}};
            {
                std::lock_guard lock(mutex_);
                reports_.push_back(std::move(report));
            }
            changed_.notify_all();
        }
        return Route{no_content, "", "", std::move(cors)};
    }
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        // The handler is copied out under the lock and called after it is released, so a handler
        // may itself call set_route or remove_route without deadlocking.
        if (auto it = routes_.find(request.path); it != routes_.end()) handler = it->second;
    }
    if (handler) return handler(request);
    if (under_app_path(request.path))
        return Route{200, "text/html; charset=utf-8", fixture_page("fixture")};
    return Route{404, "text/plain; charset=utf-8", "not found\n"};
}

std::string AppFixture::origin() const {
    return fmt::format("http://127.0.0.1:{}", port_);
}

// Plain concatenation: path must carry its own leading '/'.
std::string AppFixture::url(std::string_view path) const {
    return origin() + std::string(path);
}

// A fixed route is a handler that returns a copy of the same Route on every call.
void AppFixture::set_route(const std::string& path, Route route) {
    set_handler(path, [route = std::move(route)](const RequestRecord&) { return route; });
}

void AppFixture::set_handler(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier handler for the same path.
    routes_[path] = std::move(handler);
}

void AppFixture::remove_route(const std::string& path) {
    std::lock_guard lock(mutex_);
    routes_.erase(path);
}

// Returns a copy, so the caller reads it while the server keeps logging.
std::vector<RequestRecord> AppFixture::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<nlohmann::json> AppFixture::reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}

void AppFixture::clear_logs() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    reports_.clear();
}

// The predicate runs with mutex_ held, first over the records already logged and then after each
// notify, so it must not call the fixture's locking methods. seen carries across wake-ups, so
// records already rejected are not checked again. A timeout leaves the result empty.
std::optional<RequestRecord> AppFixture::wait_for_request(const RequestPredicate& pred,
                                                          std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    std::optional<RequestRecord> hit;
    size_t seen = 0;
    changed_.wait_for(lock, deadline, [&] {
        for (; seen < requests_.size(); ++seen)
            if (pred(requests_[seen])) return (hit = requests_[seen]).has_value();
        return false;
    });
    return hit;
}

// Same scheme as wait_for_request, over the report log.
std::optional<nlohmann::json> AppFixture::wait_for_report(const ReportPredicate& pred,
                                                          std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    std::optional<nlohmann::json> hit;
    size_t seen = 0;
    changed_.wait_for(lock, deadline, [&] {
        for (; seen < reports_.size(); ++seen)
            if (pred(reports_[seen])) return (hit = reports_[seen]).has_value();
        return false;
    });
    return hit;
}

}  // namespace vexa::testing
