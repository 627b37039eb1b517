// The desktop cookie through the real program, on a base URL whose cookie the web view's store
// refuses: the refusal is reported on standard error and the window still goes to the base URL.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/desktop_session.hpp"

namespace vexa::testing {
namespace {

using namespace std::chrono_literals;

TEST(DesktopCookieTest, ARefusedCookieIsOneLineAndTheWindowStillGoesToTheBaseUrl) {
    const std::string origin = "http://arpa:" + std::to_string(VEXA_TEST_APP_PORT);
    SessionOptions options;
    options.program = built_program("vexa-public-suffix");
    // "arpa" names no host: the fixture serves it as the web view's proxy.
    options.env = {{"http_proxy", "http://127.0.0.1:" + std::to_string(VEXA_TEST_APP_PORT)}};
    auto session = DesktopSession::start(options);
    ASSERT_TRUE(session) << session.error().text();
    auto& program = (*session)->program();

    auto page = (*session)->wait_for_bridge_page();
    ASSERT_TRUE(page) << program.output_text();
    EXPECT_EQ(page->value("href", ""), origin + "/company-platform");

    const std::string prefix = "could not set the desktop cookie: ";
    ASSERT_TRUE(program.wait_for_line(prefix, 20s)) << program.output_text();
    size_t lines = 0;
    for (const auto& line : program.lines()) {
        if (!line.starts_with(prefix)) continue;
        ++lines;
        EXPECT_EQ(line, prefix + "the cookie store refused the cookie vexa_desktop for arpa");
    }
    EXPECT_EQ(lines, 1u) << program.output_text();
    // The page's first request went without it.
    auto first = (*session)->app().wait_for_request(
        [](const RequestRecord& r) { return r.method == "GET" && r.path == fixture_app_path; }, 1s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->cookie().find("vexa_desktop"), std::string::npos) << first->cookie();
}

}  // namespace
}  // namespace vexa::testing
