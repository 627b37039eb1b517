// What is kept of a window as it changes, and how a saved geometry is fitted to a work area.

#include <gtest/gtest.h>

#include <climits>

#include "shell/services/window_state.hpp"

namespace shell::services {
namespace {

// The table checks follow() case by case: position and size are taken from the current state only
// when it is shown, neither maximised nor fullscreen, and has a size. The flags are always copied,
// so a maximised or hidden window still remembers the normal geometry it will return to, and an
// undecorated window counts as normal.
TEST(WindowStateFollow, SizeAndPlaceAreKeptOnlyFromTheShownNormalWindow) {
    const WindowState normal{.x = 40, .y = 30, .width = 1000, .height = 700};
    struct Case {
        const char* name;
        WindowState now;
        WindowState kept;
    };
    const Case cases[] = {
        {"normal and shown",
         {.x = 50, .y = 60, .width = 1100, .height = 750},
         {.x = 50, .y = 60, .width = 1100, .height = 750}},
        {"maximised",
         {.x = 0, .y = 0, .width = 1920, .height = 1080, .maximized = true},
         {.x = 40, .y = 30, .width = 1000, .height = 700, .maximized = true}},
        {"fullscreen",
         {.x = 0, .y = 0, .width = 1920, .height = 1080, .fullscreen = true},
         {.x = 40, .y = 30, .width = 1000, .height = 700, .fullscreen = true}},
        {"hidden",
         {.x = 0, .y = 0, .width = 1, .height = 1, .visible = false},
         {.x = 40, .y = 30, .width = 1000, .height = 700, .visible = false}},
        {"hidden while maximised",
         {.width = 1920, .height = 1080, .maximized = true, .visible = false},
         {.x = 40, .y = 30, .width = 1000, .height = 700, .maximized = true, .visible = false}},
        {"undecorated",
         {.x = 1, .y = 2, .width = 900, .height = 600, .decorated = false},
         {.x = 1, .y = 2, .width = 900, .height = 600, .decorated = false}},
        {"no size", {.x = 9, .y = 9}, {.x = 40, .y = 30, .width = 1000, .height = 700}},
    };
    for (const auto& c : cases) {
        // Each case starts from the same remembered geometry (40, 30, 1000×700), so an expectation
        // that still shows those numbers proves the current geometry was not taken over.
        WindowState kept = normal;
        follow(kept, c.now);
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

TEST(WindowStateClamp, TheGeometryFitsTheWorkArea) {
    // The Area is read as x, y, width, height, so the usable region runs from x 0 to 1920 and from
    // y 32 to 1080.
    const Area area{0, 32, 1920, 1048};  // a panel at the top
    struct Case {
        const char* name;
        WindowState saved;
        WindowState fitted;
    };
    // Traced numbers: sizes above the area are cut to 1920×1048. Past the right edge, 1800+800
    // overruns 1920, so x becomes 1920-800 = 1120. Far away, x rises to the left edge 0 and y
    // drops to 32+1048-600 = 480. With no size known, x stops at 1919, the last column inside, and
    // y rises to the top at 32. A negative width zeroes both sizes, though the height was valid,
    // and leaves the position as it was.
    const Case cases[] = {
        {"inside",
         {.x = 40, .y = 60, .width = 1000, .height = 700},
         {.x = 40, .y = 60, .width = 1000, .height = 700}},
        {"widest int",
         {.x = 0, .y = 32, .width = INT_MAX, .height = INT_MAX},
         {.x = 0, .y = 32, .width = 1920, .height = 1048}},
        {"under the panel",
         {.x = 10, .y = 0, .width = 800, .height = 600},
         {.x = 10, .y = 32, .width = 800, .height = 600}},
        {"past the right edge",
         {.x = 1800, .y = 100, .width = 800, .height = 600},
         {.x = 1120, .y = 100, .width = 800, .height = 600}},
        {"far away",
         {.x = INT_MIN, .y = INT_MAX, .width = 800, .height = 600},
         {.x = 0, .y = 480, .width = 800, .height = 600}},
        {"no size known", {.x = 5000, .y = -5000}, {.x = 1919, .y = 32, .width = 0, .height = 0}},
        {"negative size",
         {.x = 10, .y = 40, .width = -5, .height = 600},
         {.x = 10, .y = 40, .width = 0, .height = 0}},
        {"flags stay",
         {.x = 0,
          .y = 40,
          .width = 900,
          .height = 600,
          .maximized = true,
          .visible = false,
          .decorated = false,
          .fullscreen = true},
         {.x = 0,
          .y = 40,
          .width = 900,
          .height = 600,
          .maximized = true,
          .visible = false,
          .decorated = false,
          .fullscreen = true}},
    };
    // Each row's name is streamed into the failure message, so a mismatch names its case.
    for (const auto& c : cases) EXPECT_EQ(clamp_to_area(c.saved, area), c.fitted) << c.name;
}

// A default Area and one of zero width both count as having no size, and the saved geometry comes
// back unchanged, even one far outside any screen.
TEST(WindowStateClamp, AnAreaWithoutSizeChangesNothing) {
    const WindowState saved{.x = -100, .y = 99999, .width = INT_MAX, .height = 1};
    EXPECT_EQ(clamp_to_area(saved, Area{}), saved);
    EXPECT_EQ(clamp_to_area(saved, Area{0, 0, 0, 1080}), saved);
}

}  // namespace
}  // namespace shell::services
