#pragma once
// An X server connection and a desktop session whose program the test starts itself, for tests
// that watch the program's window as well as its peers.

#include <memory>
#include <utility>

#include "shell/support/error.hpp"
#include "tests/support/desktop_session.hpp"
#include "tests/support/x11_window.hpp"

namespace vexa::testing {

struct X11Desktop {
    std::unique_ptr<X11Session> x11;
    std::unique_ptr<DesktopSession> session;
};

// Connects to the X server first, then starts the session without the program.
inline shell::Result<X11Desktop> open_x11_desktop() {
    auto x = X11Session::open();
    if (!x) return shell::fail(x.error());
    auto started = DesktopSession::start(SessionOptions{.start_program = false});
    if (!started) return shell::fail(started.error());
    return X11Desktop{std::move(*x), std::move(*started)};
}

}  // namespace vexa::testing
