#pragma once
// A test's own connection to the X server ($DISPLAY), closed with its owner, and the trap for
// the errors the server answers its requests with.
//
// Xlib's error handler is global to the process. While a trapped call runs, errors of this
// connection (a window that went away between two calls) are recorded instead of ending the
// process; errors of any other connection in the process (GTK's) still go to the handler that
// was in place.

#include <functional>

#include "shell/support/error.hpp"

struct _XDisplay;  // Xlib's Display

namespace vexa::testing {

class X11Display {
  public:
    // Opens $DISPLAY; fails when there is no X server.
    static shell::Result<X11Display> open();
    X11Display(X11Display&& other) noexcept;
    X11Display& operator=(X11Display&& other) noexcept;
    ~X11Display();

    _XDisplay* get() const { return raw_; }

    // Runs fn with this connection's errors trapped, then waits until the server has handled
    // every request fn made; false when it answered one of them with an error.
    bool trapped(const std::function<void()>& fn) const;

    // The atom of that name, made when the server has none yet.
    unsigned long atom(const char* name) const;

  private:
    explicit X11Display(_XDisplay* raw) : raw_(raw) {}
    _XDisplay* raw_ = nullptr;
};

}  // namespace vexa::testing
