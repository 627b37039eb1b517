/*
 * Tests window restore and tracking with real GTK windows on a display. restore applies a saved
 * size, position, decoration and visibility, and a position on no monitor leaves the window on a
 * monitor. WindowStateService reads saved states from a file in a temporary folder, applies them
 * to tracked windows, follows later moves and hiding, and writes the latest state on save_now,
 * also after the window is destroyed. Window positions settle asynchronously, so checks poll the
 * main loop with iterate_until.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "shell/core/gobject_ptr.hpp"
#include "shell/services/window_state_gtk.hpp"
#include "shell/services/window_state_service.hpp"
#include "tests/support/bus_wait.hpp"

namespace shell::services {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Defaulted equality lets the polls compare x and y together.
struct Position {
    int x, y;
    bool operator==(const Position&) const = default;
};

Position position_of(GtkWindow* window) {
    Position p{};
    gtk_window_get_position(window, &p.x, &p.y);
    return p;
}

class WindowStateGtkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X server (xvfb-run)";
        // Each test gets a fresh directory, which TearDown removes with everything in it.
        GCharPtr dir(g_dir_make_tmp("window-state-XXXXXX", nullptr));
        folder_ = dir.get();
    }
    void TearDown() override {
        // Destroys every window still listed; a test that destroys its own window clears the list
        // first so the window is not destroyed twice.
        for (GtkWidget* w : windows_) gtk_widget_destroy(w);
        fs::remove_all(folder_);
    }

    GtkWindow* new_window() {
        GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        windows_.push_back(w);
        return GTK_WINDOW(w);
    }

    // Returns whether the window was mapped within 5 seconds.
    bool show_and_settle(GtkWindow* window) {
        gtk_widget_show(GTK_WIDGET(window));
        return vexa::testing::iterate_until(
            nullptr, [&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }, 5s);
    }

    std::string folder_;
    std::vector<GtkWidget*> windows_;
};

TEST_F(WindowStateGtkTest, APositionOnAMonitorIsRestored) {
    GtkWindow* window = new_window();
    // restore returns whether the saved state asks for the window to be visible, which is true
    // here with the default visibility.
    EXPECT_TRUE(restore(window, {.x = 40, .y = 50, .width = 320, .height = 240}));
    ASSERT_TRUE(show_and_settle(window));
    EXPECT_TRUE(vexa::testing::iterate_until(
        nullptr,
        [&] {
            return position_of(window) == Position{40, 50};
        },
        5s));
    int w = 0, h = 0;
    gtk_window_get_size(window, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
}

TEST_F(WindowStateGtkTest, APositionOnNoMonitorIsNotRestored) {
    GtkWindow* window = new_window();
    // (20000, 20000) lies on no monitor, so the check only asks that the window's frame ends up on
    // some monitor.
    restore(window, {.x = 20000, .y = 20000, .width = 320, .height = 240});
    ASSERT_TRUE(show_and_settle(window));
    GdkRectangle frame{};
    gtk_window_get_position(window, &frame.x, &frame.y);
    gtk_window_get_size(window, &frame.width, &frame.height);
    EXPECT_TRUE(lies_on_a_monitor(gdk_display_get_default(), frame)) << frame.x << "," << frame.y;
}

TEST_F(WindowStateGtkTest, RestoreAnswersTheSavedVisibilityAndSetsDecorations) {
    GtkWindow* window = new_window();
    // restore does not show the window itself; with visible=false it returns false, and the window
    // stays hidden and undecorated.
    EXPECT_FALSE(
        restore(window, {.width = 300, .height = 200, .visible = false, .decorated = false}));
    EXPECT_FALSE(gtk_window_get_decorated(window));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window)));
}

TEST_F(WindowStateGtkTest, TheServiceRestoresATrackedWindowAndSavesItsChanges) {
    // The file is written before the service exists, so the saved "main" entry is there when that
    // window is tracked.
    ASSERT_TRUE(WindowStateFile::save(window_state_path(folder_),
                                      {{"main", {.x = 30, .y = 35, .width = 400, .height = 300}}}));
    WindowStateService service(folder_);
    GtkWindow* window = new_window();
    service.track("main", window);
    ASSERT_TRUE(show_and_settle(window));
    ASSERT_TRUE(vexa::testing::iterate_until(
        nullptr,
        [&] {
            return position_of(window) == Position{30, 35};
        },
        5s));

    // The service learns of the move through the window's events, so the test polls until the
    // service's recorded state matches.
    gtk_window_move(window, 60, 70);
    ASSERT_TRUE(vexa::testing::iterate_until(
        nullptr, [&] { return service.state("main")->x == 60 && service.state("main")->y == 70; },
        5s));
    // Hidden before saving, so the saved state records visible=false while keeping the last
    // position and the restored size.
    gtk_widget_hide(GTK_WIDGET(window));
    ASSERT_TRUE(service.save_now());

    WindowStates saved = WindowStateFile::load(window_state_path(folder_));
    ASSERT_EQ(saved.count("main"), 1u);
    EXPECT_EQ(saved["main"].x, 60);
    EXPECT_EQ(saved["main"].y, 70);
    EXPECT_EQ(saved["main"].width, 400);
    EXPECT_EQ(saved["main"].height, 300);
    EXPECT_FALSE(saved["main"].visible);
}

TEST_F(WindowStateGtkTest, ADestroyedWindowKeepsItsLastState) {
    WindowStateService service(folder_);
    GtkWindow* window = new_window();
    service.track("gone", window);
    // The move is requested before showing; the state reaching x=20 shows the service recorded it.
    gtk_window_move(window, 20, 25);
    ASSERT_TRUE(show_and_settle(window));
    ASSERT_TRUE(vexa::testing::iterate_until(
        nullptr, [&] { return service.state("gone") && service.state("gone")->x == 20; }, 5s));
    gtk_widget_destroy(GTK_WIDGET(window));
    // Cleared so that TearDown does not destroy this window a second time.
    windows_.clear();
    // After destruction, the save still writes the last state recorded for the window.
    ASSERT_TRUE(service.save_now());
    EXPECT_EQ(WindowStateFile::load(window_state_path(folder_)).at("gone").y, 25);
}

}  // namespace
}  // namespace shell::services
