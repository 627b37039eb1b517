// The program's life as the desktop sees it: a second launch hands its arguments to the running
// instance and ends with code 0; closing the window only hides it, the tray and a plain second
// launch bring the same window back with its page as it was; the tray's quit ends with code 0.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "tests/support/desktop_session.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/x11_desktop.hpp"
#include "tests/support/x11_window.hpp"

namespace vexa::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto x_deadline = 20s;

// The hosted page names its document, so a report tells whether it is still the same one, and
// reports whenever the web view hides or shows it.
std::string lifecycle_page() {
    return fixture_page("lifecycle", R"js(
var loadId = String(Math.random()).slice(2);
report({kind: "loaded", loadId: loadId});
document.addEventListener("visibilitychange", function () {
  report({kind: "visibility", loadId: loadId, state: document.visibilityState});
});
)js");
}

bool is_app_page_load(const RequestRecord& r) {
    return r.method == "GET" && r.path == fixture_app_path;
}

class LifecycleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = open_x11_desktop();
        ASSERT_TRUE(opened) << opened.error().text();
        x11 = std::move(opened->x11);
        session = std::move(opened->session);
        session->app().set_route(std::string(fixture_app_path),
                                 Route{200, "text/html; charset=utf-8", lifecycle_page()});
        ASSERT_TRUE(session->launch());
        loaded = session->wait_for_bridge_page();
        ASSERT_TRUE(loaded) << session->program().output_text();
        auto id = x11->wait_for_window("vexa", x_deadline);
        ASSERT_TRUE(id) << "no window titled vexa";
        window = *id;
        ASSERT_TRUE(x11->wait_for_viewable(window, true, x_deadline));
    }

    std::string output() { return session->program().output_text(); }

    // A window manager's close: the window goes off screen, the program runs on.
    void close_window() {
        ASSERT_TRUE(x11->request_close(window));
        ASSERT_TRUE(x11->wait_for_viewable(window, false, x_deadline)) << output();
        EXPECT_TRUE(x11->exists(window));
        EXPECT_TRUE(session->program().running()) << output();
    }

    std::unique_ptr<X11Session> x11;
    std::unique_ptr<DesktopSession> session;
    std::optional<nlohmann::json> loaded;
    X11WindowId window = 0;
};

TEST_F(LifecycleTest, SecondLaunchHandsItsArgumentsToTheFirstAndEndsWithZero) {
    auto status = session->second_launch({"--from-the-launcher", "vexa://nope"});
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    // The link has no route, so the running instance, not the second launch, says so.
    EXPECT_TRUE(session->program().wait_for_line("ignoring deep link vexa://nope", 20s))
        << output();
    EXPECT_TRUE(session->program().running());
    EXPECT_EQ(x11->find_window("vexa"), window) << "a second window appeared";
}

TEST_F(LifecycleTest, PlainSecondLaunchShowsTheHiddenWindowAgain) {
    close_window();
    auto status = session->second_launch({});
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(x11->wait_for_viewable(window, true, x_deadline)) << output();
    EXPECT_EQ(x11->find_window("vexa"), window);
}

TEST_F(LifecycleTest, ClosedWindowComesBackFromTheTrayWithItsPageAsItWas) {
    const std::string load_id = loaded->value("loadId", "");
    close_window();
    auto menu = session->tray_menu();
    ASSERT_TRUE(menu) << menu.error().text() << "\n" << output();
    ASSERT_TRUE(click_tray_item(**menu, "Open vexa", deadline_in(20s)));
    ASSERT_TRUE(x11->wait_for_viewable(window, true, x_deadline)) << output();
    EXPECT_EQ(x11->find_window("vexa"), window);

    // The document that went hidden is the one shown again: it was not loaded afresh.
    auto shown = session->app().wait_for_report(
        [](const nlohmann::json& r) {
            return r.value("kind", "") == "visibility" && r.value("state", "") == "visible";
        },
        20s);
    ASSERT_TRUE(shown) << "the page never saw itself shown again\n" << output();
    EXPECT_EQ(shown->value("loadId", ""), load_id);
    auto requests = session->app().requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), is_app_page_load), 1);
}

TEST_F(LifecycleTest, TrayQuitEndsTheProgramWithCodeZero) {
    auto menu = session->tray_menu();
    ASSERT_TRUE(menu) << menu.error().text() << "\n" << output();
    ASSERT_TRUE(click_tray_item(**menu, "Quit vexa", deadline_in(20s)));
    auto status = session->program().wait_exit(30s);
    ASSERT_TRUE(status) << "still running after quit:\n" << output();
    EXPECT_TRUE(status->exited) << output();
    EXPECT_EQ(status->code, 0) << output();
}

}  // namespace
}  // namespace vexa::testing
