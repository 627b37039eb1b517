/*
 * Runs a SoupServer on a thread of its own with its own GMainContext. launch starts serve on that
 * thread and blocks on a promise until the server listens or fails; handle records each request
 * into Shared under its mutex and answers from the route table, falling back to 404. The fixture
 * and the thread both hold Shared through a shared_ptr. Paced routes hand the rest of their body
 * to a Drip driven by a timer on the server's context, and stop queues a quit on that context and
 * joins the thread.
 */
#include "tests/support/https_fixture.hpp"

#include <libsoup/soup.h>
#include <strings.h>

#include <algorithm>
#include <future>

#include "shell/core/gobject_ptr.hpp"
#include "shell/core/signal_connection.hpp"

namespace vexa::testing {

// mutex guards routes and seen; context and loop are written by the server thread before the
// promise is set, so the fixture reads them without the lock.
struct HttpsFixture::Shared {
    mutable std::mutex mutex;
    mutable std::condition_variable seen_changed;
    std::map<std::string, HttpsRoute> routes;
    std::vector<SeenRequest> seen;
    GMainContext* context = nullptr;  // both set before the thread reports that it listens
    GMainLoop* loop = nullptr;
};

namespace {

using Shared = HttpsFixture::Shared;

// Called once per request header; repeated header names give repeated pairs in the order libsoup
// lists them.
void collect_header(const char* name, const char* value, gpointer data) {
    static_cast<SeenRequest*>(data)->headers.emplace_back(name, value);
}

// The rest of a paced body, one byte per tick, until it is sent or the client has gone.
class Drip {
  public:
    // Keeps its own reference to the message, and the "finished" handler sets gone_ so a message
    // that ended before its body was sent gets no more writes.
    Drip(SoupServerMessage* msg, std::string rest)
        : msg_(shell::GObjectPtr<SoupServerMessage>::ref(msg)), rest_(std::move(rest)) {
        finished_ = shell::SignalConnection(
            msg, g_signal_connect_swapped(msg, "finished", G_CALLBACK(+[](gpointer drip) noexcept {
                                              static_cast<Drip*>(drip)->gone_ = true;
                                          }),
                                          this));
    }

    // G_SOURCE_REMOVE once there is nothing more to do.
    gboolean tick() {
        if (gone_) return G_SOURCE_REMOVE;
        SoupMessageBody* body = soup_server_message_get_response_body(msg_.get());
        // With rest "abc": the first tick appends 'a' (sent_ 1), the third appends 'c' (sent_ 3),
        // completes the body and removes the source; an empty rest completes on the first tick.
        if (sent_ < rest_.size()) {
            soup_message_body_append(body, SOUP_MEMORY_COPY, rest_.data() + sent_, 1);
            ++sent_;
        }
        if (sent_ == rest_.size()) soup_message_body_complete(body);
        // Wakes the message so the byte just appended, or the end of the body, is written.
        soup_server_message_unpause(msg_.get());
        return sent_ == rest_.size() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }

  private:
    shell::GObjectPtr<SoupServerMessage> msg_;
    std::string rest_;
    std::size_t sent_ = 0;
    bool gone_ = false;
    shell::SignalConnection finished_;
};

// Example: a 10-byte body, first_bytes 4 and drip_every 50 ms send 4 bytes at once, then one byte
// every 50 ms; the sixth tick sends the last byte and completes the body.
void answer_paced(SoupServerMessage* msg, const HttpsRoute& route) {
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    soup_message_headers_set_content_type(headers, route.content_type.c_str(), nullptr);
    std::size_t first = std::min(route.pace->first_bytes, route.body.size());
    soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_COPY,
                             route.body.data(), first);
    // Returns without completing the body, so the response stays open.
    if (route.pace->drip_every.count() <= 0) return;  // stalls for good
    GSource* timer = g_timeout_source_new(static_cast<guint>(route.pace->drip_every.count()));
    // The source owns the Drip: its destroy callback deletes it once tick returns G_SOURCE_REMOVE
    // or the source is destroyed.
    g_source_set_callback(
        timer, +[](gpointer drip) noexcept { return static_cast<Drip*>(drip)->tick(); },
        new Drip(msg, route.body.substr(first)),
        +[](gpointer drip) noexcept { delete static_cast<Drip*>(drip); });
    // serve pushed the server's context as thread default, so the ticks run on the server thread.
    g_source_attach(timer, g_main_context_get_thread_default());
    // The attached context holds its own reference to the source from here on.
    g_source_unref(timer);
}

void answer(SoupServerMessage* msg, const HttpsRoute& route) {
    soup_server_message_set_status(msg, route.status, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    // Appended, not set, so a route may send the same header name more than once.
    for (const auto& [name, value] : route.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // 204 and 304 answers get no body, no content type and no transfer encoding.
    if (route.status == 204 || route.status == 304) return;
    if (route.pace) {
        answer_paced(msg, route);
        return;
    }
    // The whole body goes out as one chunk, then the body is completed, so no Content-Length is
    // sent.
    if (route.chunked) {
        soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
        soup_message_headers_set_content_type(headers, route.content_type.c_str(), nullptr);
        SoupMessageBody* body = soup_server_message_get_response_body(msg);
        soup_message_body_append(body, SOUP_MEMORY_COPY, route.body.data(), route.body.size());
        soup_message_body_complete(body);
        return;
    }
    soup_server_message_set_response(msg, route.content_type.c_str(), SOUP_MEMORY_COPY,
                                     route.body.data(), route.body.size());
}

// Registered for every path; the matching route is copied under the lock so set_route may run on
// the test thread meanwhile, and the answer is built after the lock is released.
void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
    auto* shared = static_cast<Shared*>(data);
    SeenRequest seen{soup_server_message_get_method(msg), path, {}};
    soup_message_headers_foreach(soup_server_message_get_request_headers(msg), collect_header,
                                 &seen);
    HttpsRoute route{.status = 404, .body = "not found", .content_type = "text/plain"};
    {
        std::lock_guard lock(shared->mutex);
        // An unmatched path keeps the default 404 "not found".
        if (auto it = shared->routes.find(path); it != shared->routes.end()) route = it->second;
        shared->seen.push_back(std::move(seen));
    }
    // Wakes wait_for_requests after the lock is released.
    shared->seen_changed.notify_all();
    answer(msg, route);
}

// With a PKI, HTTPS with its server certificate; without, clear-text HTTP.
shell::Result<shell::GObjectPtr<SoupServer>> listen(Shared* shared,
                                                    const std::optional<TestPki>& pki,
                                                    uint16_t port) {
    shell::ErrorPtr error;
    shell::GObjectPtr<GTlsCertificate> cert;
    // Without a PKI, cert stays empty and the server is created with no TLS certificate.
    if (pki) {
        cert = shell::GObjectPtr<GTlsCertificate>::adopt(g_tls_certificate_new_from_files(
            pki->server_cert.c_str(), pki->server_key.c_str(), error.out_param()));
        if (!cert) return shell::failf("cannot load the server certificate: {}", error.text());
    }
    auto server = shell::GObjectPtr<SoupServer>::adopt(static_cast<SoupServer*>(
        g_object_new(SOUP_TYPE_SERVER, "tls-certificate", cert.get(), nullptr)));
    soup_server_add_handler(server.get(), nullptr, handle, shared, nullptr);
    auto inet = shell::GObjectPtr<GInetAddress>::adopt(g_inet_address_new_from_string("127.0.0.1"));
    auto address =
        shell::GObjectPtr<GSocketAddress>::adopt(g_inet_socket_address_new(inet.get(), port));
    // Port 0 lets the system pick a free port; listening_port reads the chosen one back.
    if (!soup_server_listen(server.get(), address.get(),
                            pki ? SOUP_SERVER_LISTEN_HTTPS : SoupServerListenOptions{},
                            error.out_param())) {
        return shell::failf("cannot listen on 127.0.0.1:{}: {}", port, error.text());
    }
    return server;
}

// Takes the port from the first URI the server reports, or 0 when it reports none; the list and
// each URI are freed.
uint16_t listening_port(SoupServer* server) {
    GSList* uris = soup_server_get_uris(server);
    uint16_t port =
        uris ? static_cast<uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data))) : 0;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    return port;
}

// On a failed listen the error goes into the promise and the thread ends without a loop, leaving
// loop and context empty in Shared.
void serve(std::shared_ptr<Shared> shared, std::optional<TestPki> pki, uint16_t port,
           std::promise<shell::Result<uint16_t>> ready) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    {
        auto server = listen(shared.get(), pki, port);
        if (!server) {
            ready.set_value(shell::fail(server.error()));
        } else {
            GMainLoop* loop = g_main_loop_new(context, FALSE);
            // Written before ready.set_value, so launch sees both once its future returns.
            shared->loop = loop;
            shared->context = context;
            ready.set_value(listening_port(server->get()));
            // Runs until the idle source queued by stop quits the loop.
            g_main_loop_run(loop);
            soup_server_disconnect(server->get());
            g_main_loop_unref(loop);
        }
    }
    // Popped only after the inner scope has released the server.
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

}  // namespace

std::optional<std::string> SeenRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        // Comparing lengths first keeps strncasecmp to whole names: "Host" does not match
        // "Hostname". The first matching header wins.
        if (n.size() == name.size() && strncasecmp(n.c_str(), name.data(), name.size()) == 0) {
            return v;
        }
    }
    return std::nullopt;
}

shell::Result<std::unique_ptr<HttpsFixture>> HttpsFixture::start(const TestPki& pki,
                                                                 uint16_t port) {
    return launch(pki, port);
}

shell::Result<std::unique_ptr<HttpsFixture>> HttpsFixture::start_plain(uint16_t port) {
    return launch(std::nullopt, port);
}

shell::Result<std::unique_ptr<HttpsFixture>> HttpsFixture::launch(std::optional<TestPki> pki,
                                                                  uint16_t port) {
    std::unique_ptr<HttpsFixture> fixture(new HttpsFixture());
    fixture->tls_ = pki.has_value();
    fixture->shared_ = std::make_shared<Shared>();
    std::promise<shell::Result<uint16_t>> ready;
    auto listening = ready.get_future();
    fixture->thread_ = std::thread(serve, fixture->shared_, pki, port, std::move(ready));
    // Blocks the calling thread until serve has either listened or failed.
    auto bound = listening.get();
    if (!bound) {
        // serve has already returned after a failed listen, so this join ends promptly and stop
        // will later find the thread not joinable.
        fixture->thread_.join();
        return shell::fail(bound.error());
    }
    fixture->port_ = *bound;
    return fixture;
}

HttpsFixture::~HttpsFixture() {
    stop();
}

void HttpsFixture::stop() {
    // Not joinable after an earlier stop or a failed launch, so repeated calls do nothing.
    if (!thread_.joinable()) return;
    // An idle source rather than g_main_loop_quit: a quit before the loop runs would be lost.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        shared_->loop, nullptr);
    // The callback runs on the server thread when its loop next iterates.
    g_source_attach(quit, shared_->context);
    g_source_unref(quit);
    // Returns once serve has disconnected the server and released its context.
    thread_.join();
}

std::string HttpsFixture::url(std::string_view path) const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) +
           std::string(path);
}

void HttpsFixture::set_route(const std::string& path, HttpsRoute route) {
    std::lock_guard lock(shared_->mutex);
    // Replaces any route already set for the path; requests handled afterwards use it.
    shared_->routes[path] = std::move(route);
}

std::vector<SeenRequest> HttpsFixture::requests() const {
    std::lock_guard lock(shared_->mutex);
    // Returns a copy taken under the lock, so later requests do not change it.
    return shared_->seen;
}

bool HttpsFixture::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(shared_->mutex);
    // True at once when count is already reached, so a count of 0 never waits.
    return shared_->seen_changed.wait_for(lock, timeout,
                                          [&] { return shared_->seen.size() >= count; });
}

}  // namespace vexa::testing
