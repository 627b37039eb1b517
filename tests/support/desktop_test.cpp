/*
 * Steps shared by tests that watch the program on the X server. Each step asserts through gtest,
 * and a fatal failure only returns from the helper it is in, so steps that call others wrap them
 * in ASSERT_NO_FATAL_FAILURE. serve_page, record_urls, launch and the waits all need the session
 * that open makes; wait_for_page stores the report in page and find_window stores the window id in
 * window for later steps.
 */
#include "tests/support/desktop_test.hpp"

#include <utility>

#include "tests/support/dbusmenu_client.hpp"

namespace vexa::testing {

using namespace std::chrono_literals;

void DesktopTest::connect() {
    auto connected = X11Session::open();
    ASSERT_TRUE(connected) << connected.error().text();
    x11 = std::move(*connected);
}

void DesktopTest::open(SessionOptions options) {
    // Without this wrapper, a failed X connection would return only from connect and open would go
    // on.
    ASSERT_NO_FATAL_FAILURE(connect());
    // Forced false whatever the caller passed, so the test decides when launch runs.
    options.start_program = false;
    auto started = DesktopSession::start(std::move(options));
    ASSERT_TRUE(started) << started.error().text();
    session = std::move(*started);
}

void DesktopTest::serve_page(const std::string& html, const std::vector<std::string>& paths) {
    Route route{200, "text/html; charset=utf-8", html};
    // The same route is stored under each path; an existing route for a path is replaced.
    for (const auto& path : paths) app().set_route(path, route);
}

void DesktopTest::record_urls(const std::vector<std::string>& extra_schemes) {
    auto recording = UrlRecorder::create(session->home(), extra_schemes);
    ASSERT_TRUE(recording) << recording.error().text();
    recorder = std::make_unique<UrlRecorder>(std::move(*recording));
}

void DesktopTest::launch(std::vector<std::string> args) {
    auto launched = session->launch(std::move(args));
    ASSERT_TRUE(launched) << launched.error().text();
}

void DesktopTest::wait_for_page() {
    auto report = session->wait_for_bridge_page();
    ASSERT_TRUE(report) << output();
    page = std::move(*report);
}

void DesktopTest::find_window(std::chrono::milliseconds deadline) {
    auto found = x11->wait_for_window("vexa", deadline);
    ASSERT_TRUE(found) << "no window \"vexa\" on the X server\n" << output();
    window = *found;
}

void DesktopTest::find_shown_window(std::chrono::milliseconds deadline) {
    ASSERT_NO_FATAL_FAILURE(find_window(deadline));
    // Relies on window having been set by find_window just before.
    ASSERT_TRUE(x11->wait_for_viewable(window, true, deadline)) << output();
}

void DesktopTest::quit_from_tray() {
    auto menu = session->tray_menu();
    ASSERT_TRUE(menu) << menu.error().text() << "\n" << output();
    // Reading the layout and clicking share one 20-second deadline; finding the tray item before
    // it used tray_menu's default of 30 seconds.
    ASSERT_TRUE(click_tray_item(**menu, "Quit vexa", deadline_in(20s)));
    // An empty status means the program was still running after 30 seconds.
    auto status = session->program().wait_exit(30s);
    ASSERT_TRUE(status) << "still running after quit:\n" << output();
    EXPECT_TRUE(status->exited) << output();
    EXPECT_EQ(status->code, 0) << output();
}

}  // namespace vexa::testing
