#pragma once
// The test fixture for runs of the real program that a test watches on the X server as well:
// a connection to the X server, a desktop session whose program the test starts itself, the
// desktop's default handler when the test records what reaches it, and the program's main
// window. The steps that such tests share are here; each test adds what is its own.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/app_fixture.hpp"
#include "tests/support/desktop_session.hpp"
#include "tests/support/program_process.hpp"
#include "tests/support/url_recorder.hpp"
#include "tests/support/x11_window.hpp"

namespace vexa::testing {

class DesktopTest : public ::testing::Test {
  protected:
    // Connects to the X server.
    void connect();
    // Connects to the X server first, then makes the session without starting the program.
    void open(SessionOptions options = {});

    // Answers each of paths (by default the application's base path) with this page.
    void serve_page(const std::string& html,
                    const std::vector<std::string>& paths = {std::string(fixture_app_path)});

    // Makes a recorder the desktop's default handler for its schemes and extra_schemes (before
    // the program starts).
    void record_urls(const std::vector<std::string>& extra_schemes = {});

    // Starts the program with args (after ending a run that still goes on).
    void launch(std::vector<std::string> args = {});

    // Waits until the hosted page reported with the bridge in place; keeps its report in page.
    void wait_for_page();

    // Finds the program's window, titled "vexa", on the X server and keeps it in window.
    void find_window(std::chrono::milliseconds deadline);
    // find_window, then waits until the window is on screen.
    void find_shown_window(std::chrono::milliseconds deadline);

    // Quits through the tray's "Quit vexa" and waits for the program to end with code 0.
    void quit_from_tray();

    AppFixture& app() { return session->app(); }
    ProgramProcess& program() { return session->program(); }
    std::string output() { return session->program().output_text(); }

    std::unique_ptr<X11Session> x11;
    std::unique_ptr<DesktopSession> session;
    std::unique_ptr<UrlRecorder> recorder;
    nlohmann::json page;  // what the hosted page reported once the bridge was in place
    X11WindowId window = 0;
};

}  // namespace vexa::testing
