// The hosted-application fixture itself: what the program's tests rely on it to do.

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <chrono>
#include <string>

#include "shell/core/gobject_ptr.hpp"
#include "tests/support/app_fixture.hpp"

namespace vexa::testing {
namespace {

using namespace std::chrono_literals;
using shell::GObjectPtr;

// The message is kept alongside status and body so response headers can still be read after send
// returns.
struct Reply {
    unsigned status = 0;
    std::string body;
    GObjectPtr<SoupMessage> message;
};

// A direct loopback session: no proxy from the environment may sit in between.
GObjectPtr<SoupSession> loopback_session() {
    // adopt takes over the reference soup_session_new returns, so the session is released with the
    // pointer.
    auto session = GObjectPtr<SoupSession>::adopt(soup_session_new());
    soup_session_set_proxy_resolver(session.get(), nullptr);
    // A 10-second timeout makes a fixture that stops answering fail the request instead of hanging
    // the test.
    soup_session_set_timeout(session.get(), 10);
    return session;
}

// Sends one request synchronously. A body is attached only when content_type is given. On a
// transport error it adds a non-fatal failure and returns status 0 with an empty body, so callers'
// status checks fail as well.
Reply send(SoupSession* session, const char* method, const std::string& url,
           const std::string& body = {}, const char* content_type = nullptr) {
    Reply reply;
    reply.message = GObjectPtr<SoupMessage>::adopt(soup_message_new(method, url.c_str()));
    if (content_type) {
        GBytes* bytes = g_bytes_new(body.data(), body.size());
        soup_message_set_request_body_from_bytes(reply.message.get(), content_type, bytes);
        // The local reference is dropped once the bytes have been handed to the message.
        g_bytes_unref(bytes);
    }
    shell::ErrorPtr error;
    GBytes* got =
        soup_session_send_and_read(session, reply.message.get(), nullptr, error.out_param());
    if (!got) {
        ADD_FAILURE() << method << " " << url << ": " << error.text();
        return reply;
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(got, &size));
    // g_bytes_get_data can give null for an empty body; assigning with the explicit size keeps any
    // zero bytes in the body.
    reply.body.assign(data ? data : "", size);
    g_bytes_unref(got);
    reply.status = soup_message_get_status(reply.message.get());
    return reply;
}

// Yields an empty string when the header is absent, so tests can compare without a null check.
std::string response_header(const Reply& reply, const char* name) {
    const char* v =
        soup_message_headers_get_one(soup_message_get_response_headers(reply.message.get()), name);
    return v ? v : "";
}

class AppFixtureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto started = AppFixture::start(VEXA_TEST_APP_PORT);
        ASSERT_TRUE(started) << started.error().text();
        // Every test gets a fresh fixture on the fixed test port;
        // PortIsFreeAgainAfterTheFixtureEnds relies on this member being the only holder.
        fixture = std::move(*started);
    }

    std::unique_ptr<AppFixture> fixture;
    GObjectPtr<SoupSession> session = loopback_session();
};

TEST_F(AppFixtureTest, ListensAtTheLoopbackBaseUrl) {
    EXPECT_EQ(fixture->app_url(), VEXA_TEST_APP_URL);
}

// The Cookie header is set by hand, and the log record must expose it both through cookie() and
// through a lowercase header lookup, with the query split off the path.
TEST_F(AppFixtureTest, RouteTableAnswersAndRequestIsLogged) {
    fixture->set_route("/files/report.pdf",
                       Route{200,
                             "application/pdf",
                             "%PDF-1.4 test",
                             {{"Content-Disposition", "attachment; filename=\"report.pdf\""}}});
    auto msg = GObjectPtr<SoupMessage>::adopt(
        soup_message_new("GET", fixture->url("/files/report.pdf?x=1&y=2").c_str()));
    soup_message_headers_append(soup_message_get_request_headers(msg.get()), "Cookie",
                                "vexa_desktop=1");
    shell::ErrorPtr error;
    GBytes* got = soup_session_send_and_read(session.get(), msg.get(), nullptr, error.out_param());
    ASSERT_NE(got, nullptr) << error.text();
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(got, &size));
    std::string body(data ? data : "", size);
    g_bytes_unref(got);

    EXPECT_EQ(soup_message_get_status(msg.get()), 200u);
    EXPECT_EQ(body, "%PDF-1.4 test");
    const char* disposition = soup_message_headers_get_one(
        soup_message_get_response_headers(msg.get()), "Content-Disposition");
    ASSERT_NE(disposition, nullptr);
    EXPECT_STREQ(disposition, "attachment; filename=\"report.pdf\"");

    // The log is waited on rather than read at once, which allows the record to appear after the
    // reply.
    auto logged = fixture->wait_for_request(
        [](const RequestRecord& r) { return r.path == "/files/report.pdf"; }, 5s);
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->method, "GET");
    EXPECT_EQ(logged->query, "x=1&y=2");
    EXPECT_EQ(logged->cookie(), "vexa_desktop=1");
    EXPECT_EQ(logged->header("cookie").value_or(""), "vexa_desktop=1");
}

TEST_F(AppFixtureTest, DefaultPageServesTheAppPathAndBelow) {
    // Both the app path itself and a path below it get the default page, with its report snippet,
    // an empty report call and no caching.
    for (const char* path : {"/company-platform", "/company-platform/chat/42"}) {
        auto reply = send(session.get(), "GET", fixture->url(path));
        EXPECT_EQ(reply.status, 200u) << path;
        EXPECT_NE(reply.body.find(fixture_report_snippet()), std::string::npos) << path;
        EXPECT_NE(reply.body.find("report({});"), std::string::npos) << path;
        EXPECT_EQ(response_header(reply, "Cache-Control"), "no-store");
    }
    // "/company-platformx" shares the leading characters but is not the app path or below it, so
    // it gets 404.
    EXPECT_EQ(send(session.get(), "GET", fixture->url("/company-platformx")).status, 404u);
    EXPECT_EQ(send(session.get(), "GET", fixture->url("/elsewhere")).status, 404u);
}

TEST_F(AppFixtureTest, RouteWinsOverTheDefaultPageAndCanBeRemoved) {
    fixture->set_route("/company-platform/special", Route{200, "text/plain", "special"});
    EXPECT_EQ(send(session.get(), "GET", fixture->url("/company-platform/special")).body,
              "special");
    // Once removed, the path falls back to the default page, whose body differs from "special".
    fixture->remove_route("/company-platform/special");
    EXPECT_NE(send(session.get(), "GET", fixture->url("/company-platform/special")).body,
              "special");
}

TEST_F(AppFixtureTest, HandlerSeesTheRequest) {
    // A handler builds its reply from the recorded request; echoing method and query turns
    // "/echo?a=b" into "GET a=b".
    fixture->set_handler("/echo", [](const RequestRecord& r) {
        return Route{201, "text/plain", r.method + " " + r.query, {}};
    });
    auto reply = send(session.get(), "GET", fixture->url("/echo?a=b"));
    EXPECT_EQ(reply.status, 201u);
    EXPECT_EQ(reply.body, "GET a=b");
}

TEST_F(AppFixtureTest, ReportPostIsRecordedAsJson) {
    auto reply = send(session.get(), "POST", fixture->url("/__report"),
                      R"({"href":"http://127.0.0.1/x","cookie":"a=b","hasBridge":false})",
                      "application/json");
    EXPECT_EQ(reply.status, 204u);

    auto report = fixture->wait_for_report(
        [](const nlohmann::json& j) { return j.value("href", "") == "http://127.0.0.1/x"; }, 5s);
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["cookie"], "a=b");
    EXPECT_EQ((*report)["hasBridge"], false);
    // The report POST also appears in the request log, besides being parsed as a report.
    EXPECT_TRUE(fixture->wait_for_request(
        [](const RequestRecord& r) { return r.method == "POST" && r.path == "/__report"; }, 1s));
}

TEST_F(AppFixtureTest, ReportThatIsNotJsonIsKeptAsText) {
    // A report body that does not parse as JSON is kept as text under the key "unparsed".
    send(session.get(), "POST", fixture->url("/__report"), "not json", "text/plain");
    auto report = fixture->wait_for_report(
        [](const nlohmann::json& j) { return j.contains("unparsed"); }, 5s);
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["unparsed"], "not json");
}

TEST_F(AppFixtureTest, WaitWithoutAMatchEndsEmptyAndKeepsTheReports) {
    send(session.get(), "POST", fixture->url("/__report"), R"({"step":"one"})", "application/json");
    ASSERT_TRUE(fixture->wait_for_report(
        [](const nlohmann::json& j) { return j.value("step", "") == "one"; }, 5s));

    // A wait that times out returns empty without consuming or dropping stored reports, so exactly
    // the one earlier report remains.
    EXPECT_FALSE(fixture->wait_for_report(
        [](const nlohmann::json& j) { return j.value("step", "") == "two"; }, 200ms));
    auto kept = fixture->reports();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]["step"], "one");
}

TEST_F(AppFixtureTest, PortIsFreeAgainAfterTheFixtureEnds) {
    // Resetting the fixture must free the port for a new start; a second start while that one runs
    // must fail, showing the port is held.
    fixture.reset();
    auto again = AppFixture::start(VEXA_TEST_APP_PORT);
    ASSERT_TRUE(again) << again.error().text();
    auto second = AppFixture::start(VEXA_TEST_APP_PORT);
    EXPECT_FALSE(second);
}

}  // namespace
}  // namespace vexa::testing
