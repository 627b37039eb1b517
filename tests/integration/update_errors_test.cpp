// Checks that install nothing: no newer release, or a feed or package that cannot be used. One
// program runs them all, one click on the tray's check item per case; a failed check leaves
// the next click to check again from the start.

#include <gtest/gtest.h>

#include <functional>

#include "tests/integration/update_session.hpp"
#include "tests/support/wait.hpp"

namespace vexa::testing {
namespace {

using namespace std::chrono_literals;

// Each failed check writes one stderr line that starts with this text. The test counts these lines
// after every click.
constexpr std::string_view failure_line = "update check failed: ";
// Paths on the hosted application's clear-text server that the updater must never ask for.
constexpr std::string_view clear_text = "/clear-text";

// Each case has a name for the trace, the setup that serve applies to the feed before the click,
// and the text that must appear in the failure line.
struct Case {
    std::string name;
    std::function<shell::Result<void>(UpdateSession&)> serve;
    std::string error;  // expected after failure_line; empty: "up-to-date" and no line
};

// This setup cannot fail; it returns a Result only so that it fits Case::serve.
shell::Result<void> serve_feed(UpdateSession& u, HttpsRoute route) {
    u.feed().serve_feed(std::move(route));
    return {};
}

// A release whose package is not the one that was signed.
shell::Result<void> serve_tampered(UpdateSession& u, const std::string& package) {
    // The signature covers the untouched package, while the bytes served have a line appended
    // after signing.
    auto signature = u.feed().sign(package);
    if (!signature) return shell::fail(signature.error());
    std::string tampered = package + "echo tampered\n";
    u.feed().serve_release("0.2.0", u.feed().serve_package("tampered.AppImage", tampered),
                           *signature);
    return {};
}

// The package is served unchanged, but its signature is made with a freshly made key instead of
// the feed's own.
shell::Result<void> serve_signed_by_other_key(UpdateSession& u, const std::string& package) {
    auto key = u.feed().make_other_key();
    if (!key) return shell::fail(key.error());
    auto signature = u.feed().sign(package, *key);
    if (!signature) return shell::fail(signature.error());
    u.feed().serve_release("0.2.0", u.feed().serve_package("other-key.AppImage", package),
                           *signature);
    return {};
}

// The lambdas capture package by value, so each case keeps its own copy. Releases at 0.1.10 and
// 0.1.9, and a 204 answer, must each end as up-to-date with no failure line.
std::vector<Case> cases(const std::string& package) {
    return {
        {"equal version", [=](auto& u) { return u.serve_signed_release("0.1.10", package); }, ""},
        {"older version", [=](auto& u) { return u.serve_signed_release("0.1.9", package); }, ""},
        {"204", [](auto& u) { return serve_feed(u, {.status = 204}); }, ""},
        {"500", [](auto& u) { return serve_feed(u, {.status = 500, .body = "oops"}); },
         "the release feed answered HTTP 500"},
        {"malformed record",
         [](auto& u) {
             // The body stops before its closing brace, so it cannot be parsed as JSON.
             return serve_feed(
                 u, {.body = R"({"version": "0.2.0")", .content_type = "application/json"});
         },
         "the release feed is not valid JSON"},
        {"missing target",
         [](auto& u) {
             // The record lists only darwin-aarch64, so there is no package for the platform the
             // test runs on.
             return serve_feed(u,
                               {.body = R"({"version":"0.2.0","platforms":{"darwin-aarch64":)"
                                        R"({"url":"https://127.0.0.1:1/x","signature":"eQ=="}}})",
                                .content_type = "application/json"});
         },
         "the release offers no package for this platform"},
        {"package changed after signing", [=](auto& u) { return serve_tampered(u, package); },
         "signature verification failed: the package does not match its signature"},
        {"signed by another key", [=](auto& u) { return serve_signed_by_other_key(u, package); },
         "signature verification failed: the signature was made with another key"},
        {"feed redirected to http",
         [](auto& u) {
             // The redirect points to the application's clear-text server. The request check after
             // the loop proves that it was never followed.
             return serve_feed(
                 u, {.status = 302,
                     .headers = {
                         {"Location", u.desktop().app().url(std::string(clear_text) + "/feed")}}});
         },
         "the release feed was redirected away from https"},
        {"package at an http URL",
         [=](auto& u) -> shell::Result<void> {
             // The signature and feed are sound; only the package URL is on the clear-text server.
             auto signature = u.feed().sign(package);
             if (!signature) return shell::fail(signature.error());
             u.feed().serve_release(
                 "0.2.0", u.desktop().app().url(std::string(clear_text) + "/pkg"), *signature);
             return {};
         },
         "is not an https URL"},
    };
}

// Returns 0 when there are no events yet. Later waits look only at events with a higher seq, so
// events from earlier cases cannot match.
int last_seq(const UpdateSession& u) {
    auto events = u.events();
    return events.empty() ? 0 : events.back().seq;
}

TEST(UpdateErrorsTest, ChecksThatFindNothingToInstallLeaveTheProgramFileAlone) {
    // The background check comes first and fails; the page hears nothing of it.
    auto session = UpdateSession::start(
        [](UpdateSession& u) { return serve_feed(u, {.status = 500, .body = "oops"}); });
    ASSERT_TRUE(session) << session.error().text();
    auto& u = **session;
    ASSERT_TRUE(
        u.program().wait_for_line("update check failed: the release feed answered HTTP 500", 45s))
        << u.program().output_text();

    const std::string package = u.recording_package();
    // Starts at 1 for the line that the failed background check has already written.
    std::size_t failures = 1;
    for (const auto& c : cases(package)) {
        SCOPED_TRACE(c.name);
        auto served = c.serve(u);
        ASSERT_TRUE(served) << served.error().text();
        // Taken before the click, so the check below shows that the click made exactly one new
        // feed request.
        std::size_t feed_before = u.feed().feed_requests().size();
        int seq = last_seq(u);

        auto clicked = u.click_tray_item("Check for Updates…");
        ASSERT_TRUE(clicked) << clicked.error().text();
        auto end = u.wait_for_check_end(seq);
        ASSERT_TRUE(end) << u.program().output_text();
        EXPECT_EQ(UpdateSession::status_of(*end), c.error.empty() ? "up-to-date" : "error");
        auto checking = u.wait_for_event(
            [&](const PageEvent& e) {
                // With a 0ms wait, this only searches events already recorded between the click
                // and the end of the check.
                return e.seq > seq && e.seq < end->seq && UpdateSession::status_of(e) == "checking";
            },
            0ms);
        EXPECT_TRUE(checking) << "the page was not told that the check began";
        EXPECT_EQ(u.feed().feed_requests().size(), feed_before + 1) << "the click checked anew";

        // Only error cases add a line. Comparing the exact count therefore also proves that the
        // up-to-date cases wrote none.
        if (!c.error.empty()) ++failures;
        // The line is written before the page is told.
        EXPECT_TRUE(
            wait_until([&] { return u.stderr_lines_with(failure_line).size() >= failures; }, 5s));
        auto lines = u.stderr_lines_with(failure_line);
        ASSERT_EQ(lines.size(), failures) << u.program().output_text();
        if (!c.error.empty()) {
            EXPECT_NE(lines.back().find(c.error), std::string::npos) << lines.back();
        }
        // After every case the installed file keeps both its old contents and its mode.
        EXPECT_EQ(read_whole_file(u.appimage()), UpdateSession::old_package);
        EXPECT_EQ(file_mode(u.appimage()), UpdateSession::package_mode);
    }

    // Covers every case at once: neither the redirect nor the clear-text package URL led to a
    // request on that server.
    for (const auto& r : u.desktop().app().requests()) {
        EXPECT_FALSE(r.path.starts_with(clear_text)) << "asked in clear text for " << r.path;
    }

    // Nothing was recorded as pending: the item still checks, and a good release installs.
    for (const auto& e : u.events()) EXPECT_NE(e.event, "ready");
    // After all the failures, a signed 0.2.0 release must still install on the next click,
    // replacing the program file with the package.
    ASSERT_TRUE(u.serve_signed_release("0.2.0", package));
    ASSERT_TRUE(u.click_tray_item("Check for Updates…"));
    ASSERT_TRUE(u.wait_for_event([](const PageEvent& e) { return e.event == "updateReady"; }))
        << u.program().output_text();
    EXPECT_EQ(read_whole_file(u.appimage()), package);
    EXPECT_EQ(u.events().front().event, "listening");
    EXPECT_EQ(UpdateSession::status_of(u.events().at(1)), "checking")
        << "the page heard of the background check";
}

}  // namespace
}  // namespace vexa::testing
