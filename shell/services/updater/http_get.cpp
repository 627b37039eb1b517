/*
 * Performs one HTTPS GET on the calling thread by pushing a fresh main context as the thread
 * default and iterating it until each libsoup or GIO asynchronous step finishes. http_get creates
 * that context and a Transfer. Transfer::start configures the session's user agent, trust store
 * and optional extra anchors. run parses and checks the URL, then loops over send, judging each
 * redirect itself and closing the previous stream before following it. Reads report to a
 * TransferWatchdog that shares the Transfer's cancellable, and failure() prefers the watchdog's
 * reason over the underlying error text.
 */
#include "shell/services/updater/http_get.hpp"

#include <libsoup/soup.h>

#include <array>
#include <memory>

namespace shell::updater {
namespace {

// Gives the session a main context of its own, so a check can run on any plain thread without
// touching the contexts of other threads. Every call of a transfer runs on it.
class ThreadDefaultContext {
  public:
    // Pushing makes this context the thread default, so asynchronous operations started afterwards
    // on this thread dispatch their callbacks here rather than on the global default context.
    ThreadDefaultContext() : context_(g_main_context_new()) {
        g_main_context_push_thread_default(context_);
    }
    // Pops before unref, the reverse of construction; push and pop must happen on the same thread,
    // which holds because the object lives on the stack of http_get.
    ~ThreadDefaultContext() {
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    ThreadDefaultContext(const ThreadDefaultContext&) = delete;
    ThreadDefaultContext& operator=(const ThreadDefaultContext&) = delete;

    GMainContext* get() const { return context_; }

  private:
    GMainContext* context_;
};

struct UriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriUnref>;

// libsoup's flag set for parsing HTTP URIs, used for the request URL and for every Location target
// so both are parsed the same way.
const auto http_uri_flags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

// Drives one asynchronous call to its end on `context`; `start` begins it with the callback and
// data it is handed. A call always completes, cancelled or not, so nothing is left dangling.
template <class Start>
GObjectPtr<GAsyncResult> await(GMainContext* context, Start&& start) {
    // The callback writes a new reference through `data` into this local; that is valid only
    // because the loop below does not return before the callback has run.
    GObjectPtr<GAsyncResult> result;
    start(
        +[](GObject*, GAsyncResult* done, gpointer data) noexcept {
            *static_cast<GObjectPtr<GAsyncResult>*>(data) = GObjectPtr<GAsyncResult>::ref(done);
        },
        &result);
    while (!result) g_main_context_iteration(context, TRUE);
    return result;
}

// Whole seconds print as seconds, anything else as milliseconds: 30000 ms gives "30 s", 1500 ms
// gives "1500 ms".
std::string duration_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return fmt::format("{} s", d.count() / 1000);
    return fmt::format("{} ms", d.count());
}

std::string uri_text(GUri* uri) {
    return take_string(g_uri_to_string(uri));
}

bool is_https(GUri* uri) {
    return g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0;
}

// Only these five statuses are followed; any other 3xx is handed back as an ordinary answer.
bool is_followed_redirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A certificate that the session's store refused is accepted when it verifies, host name
// included, against the extra anchors alone.
gboolean accept_by_extra_anchors(SoupMessage* msg, GTlsCertificate* certificate,
                                 GTlsCertificateFlags, gpointer anchors) noexcept {
    // g_uri_get_port returns -1 when the URI names no port, so the identity falls back to 443, the
    // https port.
    GUri* uri = soup_message_get_uri(msg);
    int port = g_uri_get_port(uri);
    auto identity = GObjectPtr<GSocketConnectable>::adopt(
        g_network_address_new(g_uri_get_host(uri), static_cast<guint16>(port > 0 ? port : 443)));
    ErrorPtr error;
    GTlsCertificateFlags flags = g_tls_database_verify_chain(
        static_cast<GTlsDatabase*>(anchors), certificate,
        G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity.get(), nullptr,
        G_TLS_DATABASE_VERIFY_NONE, nullptr, error.out_param());
    // Accepted only when the chain verified with no flags at all and no error; returning FALSE
    // leaves the store's refusal in place.
    return flags == 0 && !error;
}

// One request's world: its session, its extra anchors and the watchdog over it.
class Transfer {
  public:
    static Result<std::unique_ptr<Transfer>> start(const HttpRequest& request,
                                                   GMainContext* context);
    ~Transfer() {
        // Whatever is still under way (a body not read to its end, after an error) ends here,
        // before the stream and the message are dropped.
        g_cancellable_cancel(cancellable_.get());
        soup_session_abort(session_.get());
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    Result<HttpAnswer> run();

  private:
    // Member order matters: cancellable_ is declared, and so initialised, before watchdog_, which
    // is handed its pointer.
    Transfer(const HttpRequest& request, GMainContext* context)
        : request_(request),
          context_(context),
          session_(GObjectPtr<SoupSession>::adopt(soup_session_new())),
          cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())),
          watchdog_(context, request.limits, cancellable_.get()) {}

    Result<> send(GUri* uri);
    Result<std::string> read_body();
    void close();
    Error failure(std::string what) const;

    // A reference, so a Transfer must not outlive the request it was started for; http_get keeps
    // both within one call.
    const HttpRequest& request_;
    GMainContext* context_;
    GObjectPtr<SoupSession> session_;
    GObjectPtr<GTlsDatabase> extra_anchors_;  // null without a CA file
    GObjectPtr<GCancellable> cancellable_;
    TransferWatchdog watchdog_;
    GObjectPtr<SoupMessage> msg_;  // the request under way and its answer's body
    GObjectPtr<GInputStream> stream_;
};

Result<std::unique_ptr<Transfer>> Transfer::start(const HttpRequest& request,
                                                  GMainContext* context) {
    // Built first so that an early return below destroys it through the usual destructor.
    std::unique_ptr<Transfer> t(new Transfer(request, context));
    if (!request.user_agent.empty()) {
        soup_session_set_user_agent(t->session_.get(), request.user_agent.c_str());
    }
    // Without a trust store the session keeps libsoup's default database.
    if (request.trust_store) {
        soup_session_set_tls_database(t->session_.get(), request.trust_store.get());
    }
    if (!request.ca_file.empty()) {
        ErrorPtr error;
        t->extra_anchors_ = GObjectPtr<GTlsDatabase>::adopt(
            g_tls_file_database_new(request.ca_file.c_str(), error.out_param()));
        // A CA file that cannot be loaded fails the whole request instead of continuing with the
        // trust store alone.
        if (!t->extra_anchors_) {
            return failf("cannot load the trusted certificates {}: {}", request.ca_file,
                         error.text());
        }
    }
    return t;
}

// The watchdog's reason when it cut the call short, else what failed.
Error Transfer::failure(std::string what) const {
    // When the watchdog tripped, its deadline or stall text replaces `what`, so the reader sees
    // why the call ended rather than the underlying error.
    switch (watchdog_.tripped()) {
        case Tripped::deadline:
            return {fmt::format("{} did not arrive within {}", request_.subject,
                                duration_text(request_.limits.deadline))};
        case Tripped::stall:
            return {fmt::format("{} stalled: fewer than {} bytes arrived in {}", request_.subject,
                                request_.limits.progress_bytes,
                                duration_text(request_.limits.stall_timeout))};
        case Tripped::no:
            break;
    }
    return {std::move(what)};
}

Result<> Transfer::send(GUri* uri) {
    // Each send replaces msg_, so after a redirect the earlier message is dropped here; run() has
    // already closed its stream.
    msg_ = GObjectPtr<SoupMessage>::adopt(soup_message_new_from_uri("GET", uri));
    SoupMessage* msg = msg_.get();
    // libsoup would follow a redirect before anyone could judge its target: run() does it.
    soup_message_add_flags(msg, SOUP_MESSAGE_NO_REDIRECT);
    soup_message_headers_replace(soup_message_get_request_headers(msg), "Accept",
                                 request_.accept.c_str());
    // The handler is connected only when extra anchors exist; otherwise the session's store alone
    // decides.
    if (extra_anchors_) {
        // The message holds a reference to the anchors for as long as it may ask.
        g_signal_connect_data(
            msg, "accept-certificate", G_CALLBACK(accept_by_extra_anchors),
            g_object_ref(extra_anchors_.get()),
            +[](gpointer anchors, GClosure*) noexcept { g_object_unref(anchors); },
            GConnectFlags{});
    }
    // Blocks, iterating context_, until the response headers arrive or the send fails.
    auto result = await(context_, [&](GAsyncReadyCallback done, gpointer data) {
        soup_session_send_async(session_.get(), msg, G_PRIORITY_DEFAULT, cancellable_.get(), done,
                                data);
    });
    ErrorPtr error;
    stream_ = GObjectPtr<GInputStream>::adopt(
        soup_session_send_finish(session_.get(), result.get(), error.out_param()));
    // A null stream means the send failed; the status of msg_ is not read in that case.
    if (!stream_) {
        return fail(failure(fmt::format("could not reach {} ({}): {}", request_.subject,
                                        uri_text(uri), error.text())));
    }
    return {};
}

Result<std::string> Transfer::read_body() {
    GInputStream* stream = stream_.get();
    std::string body;
    // 64 KiB per read. The buffer is reused on every iteration, which is safe because each await
    // returns only after its read has completed.
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        auto result = await(context_, [&](GAsyncReadyCallback done, gpointer data) {
            g_input_stream_read_async(stream, buffer.data(), buffer.size(), G_PRIORITY_DEFAULT,
                                      cancellable_.get(), done, data);
        });
        ErrorPtr error;
        gssize n = g_input_stream_read_finish(stream, result.get(), error.out_param());
        if (n < 0) {
            return fail(
                failure(fmt::format("could not read {}: {}", request_.subject, error.text())));
        }
        // A read of zero bytes is the end of the stream and the only normal way out of the loop.
        if (n == 0) return body;
        // The watchdog hears of every chunk before the size check, so progress counts even for a
        // read that then overruns the limit.
        watchdog_.received(static_cast<std::size_t>(n));
        // Checked before appending: with a limit of 100, 80 bytes held and 30 arriving, 110 > 100
        // fails, so the body never grows past the limit.
        if (body.size() + static_cast<std::size_t>(n) > request_.max_body_bytes) {
            return failf("{} is larger than {} bytes", request_.subject, request_.max_body_bytes);
        }
        body.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

// Closes asynchronously like every other step, then drops the stream; run() calls it before
// following a redirect and before returning an answer.
void Transfer::close() {
    await(context_, [&](GAsyncReadyCallback done, gpointer data) {
        g_input_stream_close_async(stream_.get(), G_PRIORITY_DEFAULT, cancellable_.get(), done,
                                   data);
    });
    stream_.reset();
}

// Only a Content-Length body can be judged before reading; chunked or close-delimited bodies fall
// through to the check in read_body. A declared length of 0 never counts as too large.
bool declared_too_large(SoupMessage* msg, std::size_t limit) {
    SoupMessageHeaders* headers = soup_message_get_response_headers(msg);
    if (soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) return false;
    goffset length = soup_message_headers_get_content_length(headers);
    return length > 0 && static_cast<std::size_t>(length) > limit;
}

Result<HttpAnswer> Transfer::run() {
    ErrorPtr error;
    UriPtr uri(g_uri_parse(request_.url.c_str(), http_uri_flags, error.out_param()));
    // A URL without a host, or with an empty one, is refused just like one that does not parse.
    if (!uri || !g_uri_get_host(uri.get()) || !*g_uri_get_host(uri.get())) {
        return failf("cannot request {}: \"{}\" is not a usable URL", request_.subject,
                     request_.url);
    }
    // The scheme is judged before anything is sent, so nothing goes out over plain http.
    if (!is_https(uri.get())) {
        return failf("cannot request {}: \"{}\" is not an https URL", request_.subject,
                     request_.url);
    }
    // redirects counts redirects already followed: with MAX_REDIRECTS at 5, the first five are
    // followed and a sixth redirect answer, met while redirects is 5, fails.
    for (int redirects = 0;; ++redirects) {
        if (auto sent = send(uri.get()); !sent) return fail(sent.error());
        HttpAnswer answer{soup_message_get_status(msg_.get()), {}};
        const char* location =
            soup_message_headers_get_one(soup_message_get_response_headers(msg_.get()), "Location");
        // A redirect status without a Location header is not followed; it is returned as an
        // ordinary answer with an empty body.
        if (is_followed_redirect(answer.status) && location) {
            if (redirects == MAX_REDIRECTS) {
                return failf("{} was redirected more than {} times", request_.subject,
                             MAX_REDIRECTS);
            }
            // Location is resolved against the current URI, so relative targets work; the parse
            // error itself is discarded.
            UriPtr next(g_uri_parse_relative(uri.get(), location, http_uri_flags, nullptr));
            if (!next || !g_uri_get_host(next.get()) || !*g_uri_get_host(next.get())) {
                return failf("{} was redirected to an unusable URL", request_.subject);
            }
            if (!is_https(next.get())) {
                return failf("{} was redirected away from https (to {})", request_.subject,
                             uri_text(next.get()));
            }
            // The redirect's stream is closed before the next send replaces msg_ and stream_.
            close();
            uri = std::move(next);
            continue;
        }
        // Only 2xx answers have their body read; any other status comes back as a successful
        // Result with an empty body, for the caller to judge.
        if (answer.status >= 200 && answer.status < 300) {
            if (declared_too_large(msg_.get(), request_.max_body_bytes)) {
                return failf("{} is larger than {} bytes", request_.subject,
                             request_.max_body_bytes);
            }
            auto body = read_body();
            if (!body) return fail(body.error());
            answer.body = std::move(*body);
        }
        close();
        return answer;
    }
}

}  // namespace

// The context is declared before the Transfer, so the Transfer is destroyed, cancelling and
// aborting its session, while its context is still the thread default.
Result<HttpAnswer> http_get(const HttpRequest& request) {
    ThreadDefaultContext context;
    auto transfer = Transfer::start(request, context.get());
    if (!transfer) return fail(transfer.error());
    return (*transfer)->run();
}

}  // namespace shell::updater
