// Deep links through the real program: links handed over by a second launch and links present
// at the first start reach the main window, and a launch that carries no handled link loads
// nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/desktop_test.hpp"
#include "tests/support/page_probe.hpp"

namespace vexa::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto launch_deadline = 30s;
constexpr std::string_view callback_path = "/api/gmail/callback";

bool is_get(const RequestRecord& r, std::string_view path) {
    return r.method == "GET" && r.path == path;
}

bool is_app_load(const RequestRecord& r) {
    return is_get(r, fixture_app_path);
}

bool is_callback(const RequestRecord& r, std::string_view query) {
    return is_get(r, callback_path) && r.query == query;
}

// The log up to the first request that pred accepts.
std::vector<RequestRecord> log_before(std::vector<RequestRecord> log,
                                      const AppFixture::RequestPredicate& pred) {
    log.erase(std::find_if(log.begin(), log.end(), pred), log.end());
    return log;
}

std::size_t count_requests(const std::vector<RequestRecord>& log, std::string_view path) {
    return std::count_if(log.begin(), log.end(), [&](const auto& r) { return is_get(r, path); });
}

std::size_t count_lines(const ProgramProcess& program, std::string_view text) {
    auto lines = program.lines(Stream::Stderr);
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

class DeepLinkTest : public DesktopTest {
  protected:
    // Starts the program with args; the hosted page and the callback page are probe pages.
    void start(std::vector<std::string> args = {}) {
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_NO_FATAL_FAILURE(record_urls());
        serve_page(fixture_page("app", doc_probe_script),
                   {std::string(fixture_app_path), std::string(callback_path)});
        ASSERT_NO_FATAL_FAILURE(launch(std::move(args)));
    }

    // A second launch that hands its arguments over and ends with 0.
    void second_launch(std::vector<std::string> args) {
        auto status = session->second_launch(args, launch_deadline);
        ASSERT_TRUE(status) << status.error().text();
        EXPECT_TRUE(status->exited && status->code == 0) << "second launch did not end with 0";
    }

    // A second launch with "vexa://open", and the load of the base URL it brings (clear the
    // log before: an earlier load counts too).
    void open_and_wait_for_load() {
        ASSERT_NO_FATAL_FAILURE(second_launch({"vexa://open"}));
        ASSERT_TRUE(app().wait_for_request(is_app_load, launch_deadline))
            << "no new load of the base URL\n"
            << program().output_text();
    }

    // A later event that nothing else can cause: a callback link carrying tag, and its load.
    void later_callback(const std::string& tag) {
        ASSERT_NO_FATAL_FAILURE(second_launch({"vexa://gmail/callback?state=" + tag}));
        ASSERT_TRUE(app().wait_for_request(
            [&](const RequestRecord& r) { return is_callback(r, "state=" + tag + "&via=desktop"); },
            launch_deadline))
            << "the later link did not load\n"
            << program().output_text();
    }
};

TEST_F(DeepLinkTest, OpenLoadsTheBaseUrlAndACallbackLoadsOnceWithTheDesktopMarker) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(wait_for_page());

    app().clear_logs();
    ASSERT_NO_FATAL_FAILURE(open_and_wait_for_load());

    app().clear_logs();
    ASSERT_NO_FATAL_FAILURE(
        second_launch({"vexa://gmail/callback?state=s1&x=1&code=c1&code=c2&via=web"}));
    auto callback = app().wait_for_request(
        [](const RequestRecord& r) { return is_get(r, callback_path); }, launch_deadline);
    ASSERT_TRUE(callback) << program().output_text();
    EXPECT_EQ(callback->query, "state=s1&code=c1&code=c2&via=desktop");

    // Whatever else that launch was going to load was asked for before the next launch's link.
    ASSERT_NO_FATAL_FAILURE(later_callback("later"));
    auto before = log_before(
        app().requests(), [](const auto& r) { return is_callback(r, "state=later&via=desktop"); });
    EXPECT_EQ(count_requests(before, callback_path), 1u);
    EXPECT_EQ(count_requests(before, fixture_app_path), 0u);
    EXPECT_TRUE(recorder->urls().empty());
}

TEST_F(DeepLinkTest, LaunchesWithoutAHandledLinkLoadNothing) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(wait_for_page());
    auto first = app().wait_for_report(
        [](const nlohmann::json& r) { return r.value("event", "") == "load"; }, 1s);
    ASSERT_TRUE(first);
    const std::string doc = first->value("doc", "");

    ASSERT_NO_FATAL_FAILURE(find_window(launch_deadline));

    app().clear_logs();
    // A launch without a link and one with an https URL only bring the hidden window back.
    for (std::vector<std::string> args :
         {std::vector<std::string>{}, {"https://example.test/elsewhere"}}) {
        ASSERT_TRUE(x11->request_close(window));
        ASSERT_TRUE(x11->wait_for_viewable(window, false, launch_deadline));
        ASSERT_NO_FATAL_FAILURE(second_launch(args));
        EXPECT_TRUE(x11->wait_for_viewable(window, true, launch_deadline)) << args.size();
        EXPECT_TRUE(program().running()) << "the first instance went away";
    }
    ASSERT_NO_FATAL_FAILURE(second_launch({"--flag", "vexa://nope"}));
    EXPECT_TRUE(program().wait_for_line("ignoring deep link vexa://nope", launch_deadline))
        << program().output_text();
    ASSERT_NO_FATAL_FAILURE(second_launch({"vexa://Open"}));
    EXPECT_TRUE(program().wait_for_line("ignoring deep link vexa://Open", launch_deadline))
        << program().output_text();

    // Everything those launches did was done before this one's link arrived.
    ASSERT_NO_FATAL_FAILURE(later_callback("later"));
    auto before =
        log_before(app().requests(), [](const auto& r) { return is_get(r, callback_path); });
    for (const auto& r : before) {
        EXPECT_EQ(r.method + " " + r.path, "POST /__report") << "a load before the later link";
        EXPECT_EQ(r.body.find("pagehide"), std::string::npos) << "the page was left: " << r.body;
    }
    EXPECT_EQ(count_lines(program(), "ignoring deep link vexa://nope"), 1u);
    EXPECT_EQ(count_lines(program(), "ignoring deep link vexa://Open"), 1u);
    EXPECT_EQ(count_lines(program(), "ignoring deep link"), 2u) << program().output_text();
    // The https link was neither loaded nor handed to the browser.
    EXPECT_TRUE(recorder->urls().empty());
    // The later link's load did leave the first document: the probe sees departures.
    EXPECT_TRUE(app().wait_for_report(
        [&](const nlohmann::json& r) {
            return r.value("event", "") == "pagehide" && r.value("doc", "") == doc;
        },
        launch_deadline));
}

TEST_F(DeepLinkTest, ALinkPresentAtStartLoadsAfterTheBaseUrl) {
    ASSERT_NO_FATAL_FAILURE(start({"vexa://gmail/callback?code=z"}));
    auto callback = app().wait_for_report(
        [](const nlohmann::json& r) {
            return r.value("event", "") == "load" && r.value("hasBridge", false) &&
                   r.value("href", "").find(callback_path) != std::string::npos;
        },
        DesktopSession::kPageDeadline);
    ASSERT_TRUE(callback) << program().output_text();
    EXPECT_EQ(callback->value("href", ""), app().url(callback_path) + "?code=z&via=desktop");

    // The window stays on the callback until a later link; the base URL, if its load got as far
    // as the server before the link replaced it, came first.
    ASSERT_NO_FATAL_FAILURE(later_callback("later"));
    auto log = log_before(app().requests(),
                          [](const auto& r) { return is_callback(r, "state=later&via=desktop"); });
    auto first_callback = std::find_if(log.begin(), log.end(),
                                       [](const auto& r) { return is_get(r, callback_path); });
    ASSERT_NE(first_callback, log.end());
    EXPECT_EQ(count_requests(log, callback_path), 1u);
    EXPECT_EQ(std::count_if(first_callback, log.end(), is_app_load), 0)
        << "the base URL loaded after the callback";
}

}  // namespace
}  // namespace vexa::testing
