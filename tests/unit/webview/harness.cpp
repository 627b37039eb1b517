/*
 * Shared fixtures for the web-view tests: a libsoup server on a system-chosen IPv4 loopback port,
 * whose single handler serves registered pages and stores the bodies POSTed to /report/<name>, so
 * page scripts can hand results back over HTTP. wait_until drives the default main context until a
 * predicate holds, and round_trip uses it to wait for a trivial script to come back. TempDir and
 * make_context give each test a fresh folder and a WebContext rooted in it. A global gtest
 * environment starts GTK before any test and fails setup without a display.
 */
#include "harness.hpp"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "shell/core/gobject_ptr.hpp"

namespace shell::webview::test {

TestServer::TestServer() {
    server_ = soup_server_new(nullptr, nullptr);
    // A null path registers handle for every request path, with this object as user data, so the
    // object must stay at the same address while the server runs.
    soup_server_add_handler(server_, nullptr, handle, this, nullptr);
    ErrorPtr error;
    // Port 0 lets the system pick a free port, so several servers can run side by side; if
    // listening fails, port_ stays 0.
    if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, error.out_param())) {
        ADD_FAILURE() << "cannot listen: " << error.text();
        return;
    }
    GSList* uris = soup_server_get_uris(server_);
    if (uris != nullptr)
        port_ = static_cast<uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

TestServer::~TestServer() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
}

std::string TestServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

bool TestServer::saw(std::string_view path) const {
    for (const auto& [seen, cookie] : requests_) {
        if (seen == path) return true;
    }
    return false;
}

void TestServer::handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                        gpointer data) noexcept {
    // libsoup calls a plain function, so the instance comes back through the user data.
    auto* self = static_cast<TestServer*>(data);
    std::string p = path;
    SoupMessageHeaders* response_headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_append(response_headers, "Access-Control-Allow-Origin", "*");
    // substr(8) drops the eight characters of "/report/", so a POST to /report/echo is stored
    // under "echo"; the body is copied with its length, and a null data pointer is replaced by an
    // empty literal.
    if (std::string_view(soup_server_message_get_method(msg)) == "POST" &&
        p.starts_with("/report/")) {
        SoupMessageBody* body = soup_server_message_get_request_body(msg);
        self->reports_[p.substr(8)].emplace_back(body->data ? body->data : "", body->length);
        soup_server_message_set_status(msg, 204, nullptr);
        return;
    }
    // Every request that is not a report is logged with its Cookie header (empty when absent)
    // before the lookup, so unregistered paths that answer 404 still appear in requests() and
    // saw().
    const char* cookie =
        soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Cookie");
    self->requests_.emplace_back(p, cookie ? cookie : "");
    auto it = self->pages_.find(p);
    if (it == self->pages_.end()) {
        soup_server_message_set_status(msg, 404, nullptr);
        return;
    }
    for (const auto& [name, value] : it->second.headers) {
        soup_message_headers_append(response_headers, name.c_str(), value.c_str());
    }
    soup_server_message_set_status(msg, 200, nullptr);
    // SOUP_MEMORY_COPY gives libsoup its own copy, so a later add replacing this page does not
    // touch a response in flight.
    soup_server_message_set_response(msg, it->second.content_type.c_str(), SOUP_MEMORY_COPY,
                                     it->second.body.data(), it->second.body.size());
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    // A tick keeps the blocking iteration from sleeping past the deadline.
    guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    // Checked once before iterating, so a condition that already holds returns without running the
    // loop.
    bool held = done();
    while (!held && std::chrono::steady_clock::now() < until) {
        // Blocks until some source is ready; the 20 ms tick bounds each wait, so the deadline is
        // checked at least that often.
        g_main_context_iteration(nullptr, TRUE);
        held = done();
    }
    // Removed on every exit so the tick does not keep waking later tests.
    g_source_remove(tick);
    return held;
}

void round_trip(WebKitWebView* view) {
    // Only the fact of an answer matters: the callback releases the value and any error unread and
    // just sets the flag.
    bool answered = false;
    webkit_web_view_evaluate_javascript(
        view, "1", -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer flag) {
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) g_object_unref(value);
            if (error) g_error_free(error);
            *static_cast<bool*>(flag) = true;
        },
        &answered);
    EXPECT_TRUE(wait_until([&] { return answered; }));
}

TempDir::TempDir() {
    // The XXXXXX is replaced to make a unique folder; on failure path_ stays empty and the
    // destructor removes nothing.
    GCharPtr made(g_dir_make_tmp("vexa-webview-XXXXXX", nullptr));
    path_ = made ? made.get() : "";
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string page(std::string_view body) {
    // report posts to a relative URL, so each page reports to the server that served it.
    return std::string(R"(<!doctype html><html><head><script>
function report(name, text) {
  fetch('/report/' + name, { method: 'POST', body: String(text) });
}
</script></head><body>)") +
           std::string(body) + "</body></html>";
}

std::unique_ptr<WebContext> make_context(const std::filesystem::path& dir,
                                         std::map<std::string, std::string> assets) {
    WebContextOptions options;
    options.data_dir = dir / "data";
    options.cache_dir = dir / "cache";
    // The map is moved into the lambda; paths match exactly, a hit returns a byte copy of the
    // text, a miss returns nullopt.
    options.assets =
        [assets = std::move(assets)](std::string_view path) -> std::optional<std::vector<uint8_t>> {
        auto it = assets.find(std::string(path));
        if (it == assets.end()) return std::nullopt;
        return std::vector<uint8_t>(it->second.begin(), it->second.end());
    };
    auto context = WebContext::create(std::move(options));
    EXPECT_TRUE(context) << (context ? "" : context.error().text());
    // Yields nullptr on failure, so callers can assert on the pointer.
    return context ? std::move(*context) : nullptr;
}

}  // namespace shell::webview::test

namespace {

class GtkEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
};

// Registered during static initialization; gtest takes ownership of the environment.
[[maybe_unused]] auto* const kGtk = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

}  // namespace
