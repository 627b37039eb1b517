// The main window's state across runs: written when the window is hidden and at quit, put back
// at the next start before the window first maps; a file that cannot be used costs one line and
// the default size.
//
// Xvfb runs no window manager, so X11WindowManager does a window manager's part: it reports
// where the window first mapped, and maximises and un-maximises it the way a window manager acts
// on such a request (the state in _NET_WM_STATE, then the frame). A window manager un-maximises a
// window that mapped maximised to the frame the window asked for at its map, which is why that
// first frame is what the tests check.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "tests/support/desktop_test.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/x11_window_manager.hpp"

namespace vexa::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto x_deadline = 20s;
constexpr X11Size default_size{1280, 820};

fs::path state_file(const TempHome& home) {
    return home.config() / "com.vexa.client" / ".window-state.json";
}

std::optional<nlohmann::json> read_state(const fs::path& path) {
    auto doc = nlohmann::json::parse(read_file(path), nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    return doc;
}

// Waits for the file to hold a state for "main" and returns that state.
std::optional<nlohmann::json> wait_for_main_state(const fs::path& path) {
    std::optional<nlohmann::json> main;
    wait_until(
        [&] {
            auto doc = read_state(path);
            if (doc && doc->contains("main")) main = (*doc)["main"];
            return main.has_value();
        },
        20s);
    return main;
}

class WindowStateTest : public DesktopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open());
        auto manager = X11WindowManager::open();
        ASSERT_TRUE(manager) << manager.error().text();
        wm = std::move(*manager);
        path = state_file(session->home());
        fs::create_directories(path.parent_path());
    }

    // Starts the program and waits until its window shows the hosted page.
    void start() {
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NO_FATAL_FAILURE(wait_for_page());
        ASSERT_NO_FATAL_FAILURE(find_shown_window(x_deadline));
    }

    // Closes the window, which hides it; keeps the state written then in hidden.
    void hide() {
        ASSERT_TRUE(x11->request_close(window));
        ASSERT_TRUE(x11->wait_for_viewable(window, false, x_deadline));
        auto state = wait_for_main_state(path);
        ASSERT_TRUE(state) << "nothing written on hide\n" << output();
        hidden = std::move(*state);
    }

    void write_state(const nlohmann::json& main) {
        std::ofstream(path) << nlohmann::json{{"main", main}}.dump();
    }

    std::unique_ptr<X11WindowManager> wm;
    fs::path path;
    nlohmann::json hidden;  // the state written when the window was last hidden
};

TEST_F(WindowStateTest, WrittenWhenHiddenAndAtQuitWithTheDefaultSizeOnAFirstRun) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_FALSE(fs::exists(path)) << "written before anything asked for it";

    ASSERT_NO_FATAL_FAILURE(hide());
    EXPECT_EQ(hidden.value("width", 0), default_size.width) << hidden.dump();
    EXPECT_EQ(hidden.value("height", 0), default_size.height) << hidden.dump();
    EXPECT_EQ(hidden.value("visible", true), false) << hidden.dump();

    fs::remove(path);
    ASSERT_NO_FATAL_FAILURE(quit_from_tray());
    auto at_quit = read_state(path);
    ASSERT_TRUE(at_quit && at_quit->contains("main")) << "nothing written at quit\n" << output();
    EXPECT_EQ((*at_quit)["main"].value("width", 0), default_size.width) << at_quit->dump();
    EXPECT_EQ((*at_quit)["main"].value("height", 0), default_size.height) << at_quit->dump();
}

TEST_F(WindowStateTest, SavedSizeIsPutBackAtTheNextStart) {
    nlohmann::json saved = {{"main",
                             {{"x", 40},
                              {"y", 30},
                              {"width", 1000},
                              {"height", 700},
                              {"maximized", false},
                              {"visible", true},
                              {"decorated", true},
                              {"fullscreen", false}}}};
    std::ofstream(path) << saved.dump();
    ASSERT_NO_FATAL_FAILURE(start());
    auto size = x11->wait_for_size(window, X11Size{1000, 700}, x_deadline);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 1000);
    EXPECT_EQ(size->height, 700);
}

TEST_F(WindowStateTest, TheWindowFirstMapsAtItsSavedPlaceAndSize) {
    write_state({{"x", 40}, {"y", 30}, {"width", 1000}, {"height", 700}});
    ASSERT_NO_FATAL_FAILURE(start());
    auto first = wm->wait_for_first_map(window, x_deadline);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (X11Frame{40, 30, 1000, 700}));
}

TEST_F(WindowStateTest, AWindowMaximisedAtQuitComesBackToItsNormalSize) {
    const X11Frame normal{40, 30, 1000, 700};
    const X11Frame screen{0, 0, 1920, 1080};
    write_state(
        {{"x", normal.x}, {"y", normal.y}, {"width", normal.width}, {"height", normal.height}});
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wm->wait_for_frame(window, normal, x_deadline));
    ASSERT_TRUE(wm->set_maximized(window, true, screen));
    ASSERT_TRUE(wm->wait_for_frame(window, screen, x_deadline));
    ASSERT_NO_FATAL_FAILURE(quit_from_tray());
    auto saved = read_state(path);
    ASSERT_TRUE(saved && saved->contains("main")) << output();
    EXPECT_EQ((*saved)["main"].value("width", 0), normal.width) << saved->dump();
    EXPECT_EQ((*saved)["main"].value("height", 0), normal.height) << saved->dump();
    EXPECT_EQ((*saved)["main"].value("x", -1), normal.x) << saved->dump();
    EXPECT_EQ((*saved)["main"].value("y", -1), normal.y) << saved->dump();
    EXPECT_EQ((*saved)["main"].value("maximized", false), true) << saved->dump();

    // The next start asks for maximised at the normal frame: the frame un-maximising returns to.
    ASSERT_NO_FATAL_FAILURE(start());
    auto first = wm->wait_for_first_map(window, x_deadline);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, normal);
    EXPECT_TRUE(wm->is_maximized(window));

    ASSERT_TRUE(wm->set_maximized(window, true, screen));
    ASSERT_TRUE(wm->wait_for_frame(window, screen, x_deadline));
    ASSERT_TRUE(wm->set_maximized(window, false, *first));
    ASSERT_TRUE(wm->wait_for_frame(window, normal, x_deadline));
    // Closing hides the window, which saves the state as it is now.
    fs::remove(path);
    ASSERT_NO_FATAL_FAILURE(hide());
    EXPECT_EQ(hidden.value("width", 0), normal.width) << hidden.dump();
    EXPECT_EQ(hidden.value("height", 0), normal.height) << hidden.dump();
    EXPECT_EQ(hidden.value("maximized", true), false) << hidden.dump();
}

TEST_F(WindowStateTest, AGeometryBeyondTheScreenIsFittedToTheWorkArea) {
    // Xvfb's one monitor, 1920 x 1080, with no panels: its work area is all of it.
    write_state(
        {{"x", -2147483647 - 1}, {"y", 2147483647}, {"width", 2147483647}, {"height", 2147483647}});
    ASSERT_NO_FATAL_FAILURE(start());
    auto first = wm->wait_for_first_map(window, x_deadline);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (X11Frame{0, 0, 1920, 1080}));
}

struct UnusableCase {
    const char* name;
    void (*make)(const fs::path&);
};

class UnusableStateTest : public WindowStateTest,
                          public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableStateTest, ProgramStartsWithOneLineAndTheDefaultSize) {
    GetParam().make(path);
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(session->program().running());
    auto size = x11->wait_for_size(window, default_size, x_deadline);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, default_size) << size->width << " x " << size->height;

    int lines = 0;
    for (const auto& line : session->program().lines())
        if (line.starts_with("window state: ")) ++lines;
    EXPECT_EQ(lines, 1) << output();
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnusableStateTest,
    ::testing::Values(UnusableCase{"garbage",
                                   [](const fs::path& p) {
                                       std::ofstream(p, std::ios::binary)
                                           << std::string("\x00\xff\x7f{\"main\":", 9);
                                   }},
                      UnusableCase{"directory",
                                   [](const fs::path& p) { fs::create_directories(p / "x"); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexa::testing
