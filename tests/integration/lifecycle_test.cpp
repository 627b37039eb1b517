// The program's life as the desktop sees it: a second launch hands its arguments to the running
// instance and ends with code 0, also from a shell without a display; closing the window only
// hides it, the tray and a plain second launch bring the same window back with its page as it
// was; the tray's quit ends with code 0; no run leaves files behind, a crashed one included.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/integration/leftovers.hpp"
#include "tests/support/desktop_test.hpp"
#include "tests/support/wait.hpp"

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

class LifecycleTest : public DesktopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open());
        serve_page(lifecycle_page());
        tmp = give_private_tmp(session->home());
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NO_FATAL_FAILURE(wait_for_page());
        ASSERT_NO_FATAL_FAILURE(find_shown_window(x_deadline));
    }

    // A window manager's close: the window goes off screen, the program runs on.
    void close_window() {
        ASSERT_TRUE(x11->request_close(window));
        ASSERT_TRUE(x11->wait_for_viewable(window, false, x_deadline)) << output();
        EXPECT_TRUE(x11->exists(window));
        EXPECT_TRUE(session->program().running()) << output();
    }

    // The program's environment without a display of any kind.
    std::vector<std::string> env_without_display() {
        auto env = session->home().env();
        std::erase_if(env, [](const std::string& e) {
            return e.starts_with("DISPLAY=") || e.starts_with("WAYLAND_DISPLAY=");
        });
        return env;
    }

    std::filesystem::path tmp;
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
    const std::string load_id = page.value("loadId", "");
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
    ASSERT_NO_FATAL_FAILURE(quit_from_tray());
}

TEST_F(LifecycleTest, SecondLaunchWithoutADisplayStillHandsItsArgumentsOver) {
    auto second = ProgramProcess::start(VEXA_LOOPBACK_EXE, {"vexa://no-display"},
                                        env_without_display(), session->home().home());
    ASSERT_TRUE(second) << second.error().text();
    auto status = (*second)->wait_exit(30s);
    ASSERT_TRUE(status) << "the second launch keeps running:\n" << (*second)->output_text();
    EXPECT_TRUE(status->exited && status->code == 0) << (*second)->output_text();
    EXPECT_TRUE(session->program().wait_for_line("ignoring deep link vexa://no-display", 20s))
        << output();
    EXPECT_TRUE(session->program().running());
}

TEST_F(LifecycleTest, QuitLeavesNoFileOfTheRunBehind) {
    // While the run lives its tray icon has a folder of its own, outside the temporary folder.
    ASSERT_TRUE(wait_until([&] { return tray_icon_runs(session->home()).size() == 1; }, 20s))
        << joined(tray_icon_runs(session->home()));
    ASSERT_NO_FATAL_FAILURE(quit_from_tray());
    EXPECT_EQ(entries_under(tmp), std::vector<std::string>{}) << joined(entries_under(tmp));
    EXPECT_EQ(tray_icon_runs(session->home()), std::vector<std::string>{});
}

TEST_F(LifecycleTest, ACrashedRunsFilesGoWithTheNextStart) {
    ASSERT_TRUE(wait_until([&] { return tray_icon_runs(session->home()).size() == 1; }, 20s));
    const auto crashed = tray_icon_runs(session->home());
    ASSERT_EQ(::kill(session->program().pid(), SIGKILL), 0);
    auto status = session->program().wait_exit(30s);
    ASSERT_TRUE(status && status->signaled) << output();

    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(wait_for_page());
    // The next start's tray icon folder takes the place of the crashed run's.
    EXPECT_TRUE(wait_until(
        [&] {
            auto runs = tray_icon_runs(session->home());
            return runs.size() == 1 && runs != crashed;
        },
        20s))
        << "crashed run: " << crashed.front() << "\nnow:\n"
        << joined(tray_icon_runs(session->home()));
    EXPECT_EQ(entries_under(tmp), std::vector<std::string>{}) << joined(entries_under(tmp));
}

// A first launch has nothing to hand over: without a display it stops and says why.
TEST(LifecycleWithoutDisplayTest, FirstLaunchStopsWithAClearMessage) {
    auto home = TempHome::create();
    ASSERT_TRUE(home) << home.error().text();
    ASSERT_TRUE(home->write_user_dirs());
    auto env = home->env();
    std::erase_if(env, [](const std::string& e) {
        return e.starts_with("DISPLAY=") || e.starts_with("WAYLAND_DISPLAY=");
    });
    auto program = ProgramProcess::start(VEXA_LOOPBACK_EXE, {}, env, home->home());
    ASSERT_TRUE(program) << program.error().text();
    auto status = (*program)->wait_exit(30s);
    ASSERT_TRUE(status) << "still running without a display:\n" << (*program)->output_text();
    EXPECT_FALSE(status->exited && status->code == 0) << (*program)->output_text();
    EXPECT_TRUE((*program)->wait_for_line(
        "error while building vexa: failed to initialise GTK: no display", 10s))
        << (*program)->output_text();
}

}  // namespace
}  // namespace vexa::testing
