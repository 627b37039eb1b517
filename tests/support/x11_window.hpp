#pragma once
// The program's windows as the X server sees them, for tests that run without a window manager
// (Xvfb): find a top-level window by its title, read whether it is on screen and its size, and
// do what a window manager would do to it (ask it to close, give it the input focus).
//
// A connection of its own to $DISPLAY; the program under test may run in this process (GTK on
// its own connection) or in another one. Waits poll the server; when `ctx` is given, its pending
// sources are dispatched between polls, so a GTK main loop in this process keeps running.

#include <glib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/support/error.hpp"
#include "tests/support/x11_display.hpp"

namespace vexa::testing {

// An X window id (XID); 0 is none.
using X11WindowId = unsigned long;

struct X11Size {
    int width = 0;
    int height = 0;
    bool operator==(const X11Size&) const = default;
};

class X11Session {
  public:
    // Opens $DISPLAY; fails when there is no X server.
    static shell::Result<std::unique_ptr<X11Session>> open();

    // The first window, searched depth-first from the root, whose _NET_WM_NAME or WM_NAME is
    // exactly `title` and that has WM_PROTOCOLS (a client's top level, not one of GTK's helper
    // windows). Mapped or not.
    std::optional<X11WindowId> find_window(std::string_view title);
    std::optional<X11WindowId> wait_for_window(std::string_view title,
                                               std::chrono::milliseconds deadline,
                                               GMainContext* ctx = nullptr);

    // Whether the window still exists on the server.
    bool exists(X11WindowId window);
    // Mapped with all its ancestors (IsViewable). False for a window that is gone.
    bool is_viewable(X11WindowId window);
    // Waits until is_viewable(window) == viewable.
    bool wait_for_viewable(X11WindowId window, bool viewable, std::chrono::milliseconds deadline,
                           GMainContext* ctx = nullptr);
    // Waits until the window is gone from the server.
    bool wait_until_gone(X11WindowId window, std::chrono::milliseconds deadline,
                         GMainContext* ctx = nullptr);

    // The window's own size (for a GTK window without client-side decorations: its inner size).
    std::optional<X11Size> size(X11WindowId window);
    // Waits until the size is `expected`; returns the last size seen either way.
    std::optional<X11Size> wait_for_size(X11WindowId window, X11Size expected,
                                         std::chrono::milliseconds deadline,
                                         GMainContext* ctx = nullptr);

    // A window manager's close request: ClientMessage WM_PROTOCOLS with WM_DELETE_WINDOW.
    bool request_close(X11WindowId window);
    // Gives the window the input focus (XSetInputFocus), so its toolkit takes it as active. The
    // window must be viewable.
    bool focus(X11WindowId window);
    // Takes the input focus from every window (XSetInputFocus to None), as when the user works in
    // another program. Without a window manager the focus follows the pointer, so a window under
    // the pointer counts as active until this is called.
    bool clear_focus();

    // Iconifying needs a window manager to act on the request; under Xvfb there is none, so
    // this helper offers no iconify.

  private:
    explicit X11Session(X11Display display) : display_(std::move(display)) {}
    X11Display display_;
};

}  // namespace vexa::testing
