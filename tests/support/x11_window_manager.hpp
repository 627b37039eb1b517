#pragma once
// The part of a window manager that window-state tests need, for X servers that run without one
// (Xvfb): watch where top-level windows are when they first map, mark a window maximised (or
// not) in _NET_WM_STATE and give it a new frame, as a window manager does when it acts on such
// a request, and read what a client asked for in _NET_WM_STATE.
//
// A connection of its own to $DISPLAY that watches the root window's children from the moment it
// opens; open it before the window under test is created. Without a window manager, top levels
// are children of the root, so what it sees is the window's own place and size.

#include <glib.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>

#include "shell/support/error.hpp"
#include "tests/support/x11_display.hpp"
#include "tests/support/x11_window.hpp"

namespace vexa::testing {

struct X11Frame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const X11Frame&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const X11Frame& f) {
        return out << f.width << " x " << f.height << " at " << f.x << "," << f.y;
    }
};

class X11WindowManager {
  public:
    static shell::Result<std::unique_ptr<X11WindowManager>> open();

    // The window's frame at the moment it was first mapped, as the server reported it; none
    // while it has not mapped since this connection opened.
    std::optional<X11Frame> first_map(X11WindowId window);
    std::optional<X11Frame> wait_for_first_map(X11WindowId window,
                                               std::chrono::milliseconds deadline,
                                               GMainContext* ctx = nullptr);

    // The window's frame now.
    std::optional<X11Frame> frame(X11WindowId window);
    std::optional<X11Frame> wait_for_frame(X11WindowId window, X11Frame expected,
                                           std::chrono::milliseconds deadline,
                                           GMainContext* ctx = nullptr);

    // Whether _NET_WM_STATE holds both maximised atoms.
    bool is_maximized(X11WindowId window);

    // Acts as a window manager does on a (un)maximise: sets or clears the maximised atoms in
    // _NET_WM_STATE and moves and resizes the window to `to`.
    bool set_maximized(X11WindowId window, bool maximized, X11Frame to);

  private:
    explicit X11WindowManager(X11Display display) : display_(std::move(display)) {}
    void drain();

    X11Display display_;
    // Frames as the server's events reported them, and the frame at each window's first map.
    std::map<X11WindowId, X11Frame> frames_;
    std::map<X11WindowId, X11Frame> first_maps_;
};

}  // namespace vexa::testing
