#include "shell/services/updater/http_get.hpp"

#include <libsoup/soup.h>

#include <array>

#include "shell/core/gobject_ptr.hpp"

namespace shell::updater {
namespace {

// Gives the session a main context of its own, so a check can run on any plain thread without
// touching the contexts of other threads.
class ThreadDefaultContext {
  public:
    ThreadDefaultContext() : context_(g_main_context_new()) {
        g_main_context_push_thread_default(context_);
    }
    ~ThreadDefaultContext() {
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    ThreadDefaultContext(const ThreadDefaultContext&) = delete;
    ThreadDefaultContext& operator=(const ThreadDefaultContext&) = delete;

  private:
    GMainContext* context_;
};

constexpr guint idle_timeout_seconds = 60;

Result<GObjectPtr<SoupSession>> make_session(const HttpRequest& request) {
    auto session = GObjectPtr<SoupSession>::adopt(soup_session_new());
    soup_session_set_idle_timeout(session.get(), idle_timeout_seconds);
    soup_session_set_timeout(session.get(), idle_timeout_seconds);
    if (!request.user_agent.empty()) {
        soup_session_set_user_agent(session.get(), request.user_agent.c_str());
    }
    if (!request.ca_file.empty()) {
        ErrorPtr error;
        auto db = GObjectPtr<GTlsDatabase>::adopt(
            g_tls_file_database_new(request.ca_file.c_str(), error.out_param()));
        if (!db) {
            return failf("cannot load the trusted certificates {}: {}", request.ca_file,
                         error.text());
        }
        soup_session_set_tls_database(session.get(), db.get());
    }
    return session;
}

Result<std::string> read_bounded(GInputStream* stream, const HttpRequest& request) {
    std::string body;
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        ErrorPtr error;
        gssize n =
            g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, error.out_param());
        if (n < 0) return failf("could not read {}: {}", request.subject, error.text());
        if (n == 0) return body;
        if (body.size() + static_cast<std::size_t>(n) > request.max_body_bytes) {
            return failf("{} is larger than {} bytes", request.subject, request.max_body_bytes);
        }
        body.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

bool declared_too_large(SoupMessage* msg, std::size_t limit) {
    SoupMessageHeaders* headers = soup_message_get_response_headers(msg);
    if (soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) return false;
    goffset length = soup_message_headers_get_content_length(headers);
    return length > 0 && static_cast<std::size_t>(length) > limit;
}

}  // namespace

Result<HttpAnswer> http_get(const HttpRequest& request) {
    ThreadDefaultContext context;
    auto session = make_session(request);
    if (!session) return fail(session.error());
    auto msg = GObjectPtr<SoupMessage>::adopt(soup_message_new("GET", request.url.c_str()));
    if (!msg)
        return failf("cannot request {}: \"{}\" is not a usable URL", request.subject, request.url);
    soup_message_headers_replace(soup_message_get_request_headers(msg.get()), "Accept",
                                 request.accept.c_str());
    ErrorPtr error;
    auto stream = GObjectPtr<GInputStream>::adopt(
        soup_session_send(session->get(), msg.get(), nullptr, error.out_param()));
    if (!stream)
        return failf("could not reach {} ({}): {}", request.subject, request.url, error.text());
    if (request.https_only &&
        g_strcmp0(g_uri_get_scheme(soup_message_get_uri(msg.get())), "https") != 0) {
        return failf("{} was redirected away from https", request.subject);
    }
    HttpAnswer answer;
    answer.status = soup_message_get_status(msg.get());
    if (answer.status >= 200 && answer.status < 300) {
        if (declared_too_large(msg.get(), request.max_body_bytes)) {
            return failf("{} is larger than {} bytes", request.subject, request.max_body_bytes);
        }
        auto body = read_bounded(stream.get(), request);
        if (!body) return fail(body.error());
        answer.body = std::move(*body);
    }
    g_input_stream_close(stream.get(), nullptr, nullptr);
    return answer;
}

}  // namespace shell::updater
