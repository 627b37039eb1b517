// The window-state service's GTK side under an X server without a window manager: where a
// restored window first maps, and what is kept of a window that a window manager maximises.
// X11WindowManager does the window manager's part.

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <climits>

#include "shell/services/window_state_gtk.hpp"
#include "shell/services/window_state_tracker.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/x11_window_manager.hpp"

// Last: Xlib's macros (None, Bool) clash with names in GoogleTest.
#include <gdk/gdkx.h>

namespace shell::services {
namespace {

using namespace std::chrono_literals;
using vexa::testing::X11Frame;
using vexa::testing::X11WindowManager;

// Every wait below gives up after ten seconds.
constexpr auto kDeadline = 10s;

// Each test opens its own window manager and reads the work area of the monitor at the origin,
// which the fitting cases use in their expected frames.
class WindowStateGtkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without a display the test stops here with a hint.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X server (xvfb-run)";
        auto wm = X11WindowManager::open();
        ASSERT_TRUE(wm) << wm.error().text();
        wm_ = std::move(*wm);
        GdkRectangle area{};
        gdk_monitor_get_workarea(gdk_display_get_monitor_at_point(gdk_display_get_default(), 0, 0),
                                 &area);
        area_ = {area.x, area.y, area.width, area.height};
    }
    void TearDown() override {
        // Destroys every window the test made; a test that destroys its own window clears this
        // list first so it is not destroyed twice.
        for (GtkWidget* w : windows_) gtk_widget_destroy(w);
    }

    GtkWindow* new_window() {
        GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        windows_.push_back(w);
        return GTK_WINDOW(w);
    }

    // Shows the window and answers its X window once it has mapped.
    unsigned long show(GtkWindow* window) {
        gtk_widget_show(GTK_WIDGET(window));
        vexa::testing::wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)) != 0; },
                                  kDeadline, g_main_context_default());
        // The X window id is what the window manager's waits and queries take.
        return gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window)));
    }

    bool wait(const std::function<bool()>& pred) {
        return vexa::testing::wait_until(pred, kDeadline, g_main_context_default());
    }

    std::unique_ptr<X11WindowManager> wm_;
    Area area_;
    std::vector<GtkWidget*> windows_;
};

// The tracker holds the saved state before it is given the window, so the first map already has
// the saved place and size.
TEST_F(WindowStateGtkTest, ARestoredWindowFirstMapsAtItsSavedPlaceAndSize) {
    WindowStateTracker tracker({{"main", {.x = 40, .y = 50, .width = 320, .height = 240}}});
    GtkWindow* window = new_window();
    tracker.track("main", window);
    auto first = wm_->wait_for_first_map(show(window), kDeadline, g_main_context_default());
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (X11Frame{40, 50, 320, 240}));
}

// An oversized geometry shrinks to the work area. An off-screen one keeps its size and is moved to
// the area's right edge and top. With a work area 1024 wide at x 0, that puts x at 704. The
// tracker's snapshot holds the fitted width, not the saved one.
TEST_F(WindowStateGtkTest, ASavedGeometryBeyondTheWorkAreaIsFittedIntoIt) {
    struct Case {
        const char* name;
        WindowState saved;
        X11Frame first_map;
    };
    const Case cases[] = {
        {"widest int",
         {.x = 0, .y = 0, .width = INT_MAX, .height = INT_MAX},
         {area_.x, area_.y, area_.width, area_.height}},
        {"far away",
         {.x = 20000, .y = -20000, .width = 320, .height = 240},
         {area_.x + area_.width - 320, area_.y, 320, 240}},
    };
    for (const auto& c : cases) {
        WindowStateTracker tracker({{"main", c.saved}});
        GtkWindow* window = new_window();
        tracker.track("main", window);
        auto first = wm_->wait_for_first_map(show(window), kDeadline, g_main_context_default());
        ASSERT_TRUE(first) << c.name;
        EXPECT_EQ(*first, c.first_map) << c.name;
        EXPECT_EQ(tracker.snapshot().at("main").width, c.first_map.width) << c.name;
    }
}

// The window first maps at its normal frame and then asks to be maximised. The snapshot keeps the
// 320 by 240 size together with the maximised flag.
TEST_F(WindowStateGtkTest, AWindowRestoredMaximisedMapsAtItsNormalSizeAndAsksToBeMaximised) {
    WindowStateTracker tracker(
        {{"main", {.x = 40, .y = 50, .width = 320, .height = 240, .maximized = true}}});
    GtkWindow* window = new_window();
    tracker.track("main", window);
    unsigned long xid = show(window);
    auto first = wm_->wait_for_first_map(xid, kDeadline, g_main_context_default());
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (X11Frame{40, 50, 320, 240}));
    EXPECT_TRUE(wm_->is_maximized(xid));
    WindowState kept = tracker.snapshot().at("main");
    EXPECT_TRUE(kept.maximized);
    EXPECT_EQ(kept.width, 320);
    EXPECT_EQ(kept.height, 240);
}

// The window is moved, maximised by the window manager, then unmaximised and hidden. While
// maximised the snapshot keeps the earlier 60,70,400,300 frame with the flag set. Afterwards it
// has the same frame, not maximised and not visible.
TEST_F(WindowStateGtkTest, AMaximisedWindowKeepsTheNormalGeometryItHadBefore) {
    WindowStateTracker tracker({});
    GtkWindow* window = new_window();
    gtk_window_set_default_size(window, 400, 300);
    tracker.track("main", window);
    unsigned long xid = show(window);
    gtk_window_move(window, 60, 70);
    ASSERT_TRUE(wm_->wait_for_frame(xid, {60, 70, 400, 300}, kDeadline, g_main_context_default()));
    // Waits until the tracker itself has read the move, so the frame it later keeps is this one.
    ASSERT_TRUE(wait([&] { return tracker.snapshot().at("main").x == 60; }));

    X11Frame screen{area_.x, area_.y, area_.width, area_.height};
    ASSERT_TRUE(wm_->set_maximized(xid, true, screen));
    ASSERT_TRUE(wait([&] {
        int w = 0, h = 0;
        gtk_window_get_size(window, &w, &h);
        // The window counts as maximised only once GTK reports it and its width has reached the
        // work area.
        return gtk_window_is_maximized(window) && w == screen.width;
    }));
    // Let the tracker's own reading of these events run.
    wait([] { return g_main_context_pending(nullptr) == FALSE; });
    WindowState kept = tracker.snapshot().at("main");
    EXPECT_EQ(kept,
              (WindowState{.x = 60, .y = 70, .width = 400, .height = 300, .maximized = true}));

    ASSERT_TRUE(wm_->set_maximized(xid, false, {60, 70, 400, 300}));
    ASSERT_TRUE(wait([&] { return !gtk_window_is_maximized(window); }));
    gtk_widget_hide(GTK_WIDGET(window));
    // Read right after hiding, with no wait, so the hide is already in the snapshot.
    kept = tracker.snapshot().at("main");
    EXPECT_EQ(kept, (WindowState{.x = 60, .y = 70, .width = 400, .height = 300, .visible = false}));
}

// Destroying the window does not remove its entry, and the snapshot keeps the last frame the
// tracker read.
TEST_F(WindowStateGtkTest, ADestroyedWindowKeepsItsLastState) {
    WindowStateTracker tracker({});
    GtkWindow* window = new_window();
    gtk_window_set_default_size(window, 300, 200);
    gtk_window_move(window, 20, 25);
    tracker.track("gone", window);
    unsigned long xid = show(window);
    ASSERT_TRUE(wm_->wait_for_frame(xid, {20, 25, 300, 200}, kDeadline, g_main_context_default()));
    ASSERT_TRUE(wait([&] { return tracker.snapshot().at("gone").y == 25; }));
    gtk_widget_destroy(GTK_WIDGET(window));
    // The window is already destroyed, so TearDown must not destroy it again.
    windows_.clear();
    EXPECT_EQ(tracker.snapshot().at("gone"),
              (WindowState{.x = 20, .y = 25, .width = 300, .height = 200}));
}

// restore on its own applies the saved decoration setting but does not show or hide the window,
// even though the state says it is not visible.
TEST_F(WindowStateGtkTest, RestoreSetsDecorationsAndLeavesVisibilityToTheCaller) {
    GtkWindow* window = new_window();
    restore(window, {.width = 300, .height = 200, .visible = false, .decorated = false});
    EXPECT_FALSE(gtk_window_get_decorated(window));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window)));
}

}  // namespace
}  // namespace shell::services
