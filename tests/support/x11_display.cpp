/*
 * Owns one Xlib connection, move-only, and a scoped trap for that connection's protocol errors.
 * trapped installs on_x_error as the process-wide handler, runs the callback, and flushes with
 * XSync, so every error from those requests arrives before the previous handler is put back.
 */
#include "tests/support/x11_display.hpp"

#include <X11/Xlib.h>

#include <utility>

namespace vexa::testing {

namespace {

::Display* trapped_display = nullptr;
bool trapped_error = false;
XErrorHandler previous_handler = nullptr;

// Errors of the trapped connection are only flagged, and returning 0 lets Xlib carry on; errors of
// any other connection go to the handler that trapped replaced.
int on_x_error(::Display* display, XErrorEvent* event) {
    if (display == trapped_display) {
        trapped_error = true;
        return 0;
    }
    return previous_handler ? previous_handler(display, event) : 0;
}

}  // namespace

shell::Result<X11Display> X11Display::open() {
    ::Display* raw = XOpenDisplay(nullptr);
    if (!raw) return shell::fail("cannot open the X display (is DISPLAY set?)");
    return X11Display(raw);
}

X11Display::X11Display(X11Display&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}

X11Display& X11Display::operator=(X11Display&& other) noexcept {
    if (this != &other) {
        if (raw_) XCloseDisplay(raw_);
        raw_ = std::exchange(other.raw_, nullptr);
    }
    return *this;
}

X11Display::~X11Display() {
    if (raw_) XCloseDisplay(raw_);
}

bool X11Display::trapped(const std::function<void()>& fn) const {
    trapped_display = raw_;
    trapped_error = false;
    previous_handler = XSetErrorHandler(on_x_error);
    fn();
    // Without this round trip, errors for requests still waiting in the output buffer would arrive
    // after the old handler is back.
    XSync(raw_, False);
    XSetErrorHandler(previous_handler);
    trapped_display = nullptr;
    return !trapped_error;
}

unsigned long X11Display::atom(const char* name) const {
    return XInternAtom(raw_, name, False);
}

}  // namespace vexa::testing
