#include "tests/support/x11_window_manager.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

#include "tests/support/wait.hpp"

namespace vexa::testing {

namespace {

std::vector<Atom> net_wm_state(const X11Display& display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    bool ok = display.trapped([&] {
        // Reads up to 64 atoms; format-32 items come back as longs, the size of Atom. A missing or
        // non-atom property gives an empty list, which is_maximized reads as not maximized.
        XGetWindowProperty(display.get(), window, display.atom("_NET_WM_STATE"), 0, 64, False,
                           XA_ATOM, &type, &format, &count, &after, &data);
    });
    if (ok && data && format == 32) {
        auto* values = reinterpret_cast<Atom*>(data);
        atoms.assign(values, values + count);
    }
    if (data) XFree(data);
    return atoms;
}

}  // namespace

shell::Result<std::unique_ptr<X11WindowManager>> X11WindowManager::open() {
    auto display = X11Display::open();
    if (!display) return shell::fail(display.error());
    ::Display* d = display->get();
    // SubstructureNotifyMask on the root brings CreateNotify, ConfigureNotify and MapNotify for
    // the root's direct children; the XSync makes the selection take effect before open returns,
    // so windows created afterwards are not missed.
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    return std::unique_ptr<X11WindowManager>(new X11WindowManager(std::move(*display)));
}

void X11WindowManager::drain() {
    ::Display* d = display_.get();
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        switch (e.type) {
            case CreateNotify:
                // Create and configure events overwrite the stored geometry; after CreateNotify at
                // 0,0 800x600, then ConfigureNotify at 100,50 800x600, then MapNotify, the first
                // map records 100,50 800x600.
                frames_[e.xcreatewindow.window] = {e.xcreatewindow.x, e.xcreatewindow.y,
                                                   e.xcreatewindow.width, e.xcreatewindow.height};
                break;
            case ConfigureNotify:
                frames_[e.xconfigure.window] = {e.xconfigure.x, e.xconfigure.y, e.xconfigure.width,
                                                e.xconfigure.height};
                break;
            case MapNotify:
                if (auto it = frames_.find(e.xmap.window); it != frames_.end())
                    first_maps_.try_emplace(e.xmap.window, it->second);
                break;
            default:
                break;
        }
    }
}

std::optional<X11Frame> X11WindowManager::first_map(X11WindowId window) {
    // Draining before the lookup lets each poll from wait_for_first_map pick up events that
    // arrived since the last one.
    drain();
    auto it = first_maps_.find(window);
    if (it == first_maps_.end()) return std::nullopt;
    return it->second;
}

std::optional<X11Frame> X11WindowManager::wait_for_first_map(X11WindowId window,
                                                             std::chrono::milliseconds deadline,
                                                             GMainContext* ctx) {
    std::optional<X11Frame> seen;
    wait_until([&] { return (seen = first_map(window)).has_value(); }, deadline, ctx);
    return seen;
}

std::optional<X11Frame> X11WindowManager::frame(X11WindowId window) {
    XWindowAttributes a{};
    Status got = 0;
    // x and y are relative to the window's parent; any server error or failed call gives nullopt.
    if (!display_.trapped([&] { got = XGetWindowAttributes(display_.get(), window, &a); }) || !got)
        return std::nullopt;
    return X11Frame{a.x, a.y, a.width, a.height};
}

std::optional<X11Frame> X11WindowManager::wait_for_frame(X11WindowId window, X11Frame expected,
                                                         std::chrono::milliseconds deadline,
                                                         GMainContext* ctx) {
    std::optional<X11Frame> seen;
    wait_until([&] { return (seen = frame(window)) == expected; }, deadline, ctx);
    return seen;
}

bool X11WindowManager::is_maximized(X11WindowId window) {
    auto atoms = net_wm_state(display_, window);
    auto has = [&](const char* name) {
        return std::find(atoms.begin(), atoms.end(), display_.atom(name)) != atoms.end();
    };
    return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
}

bool X11WindowManager::set_maximized(X11WindowId window, bool maximized, X11Frame to) {
    ::Display* d = display_.get();
    const Atom vert = display_.atom("_NET_WM_STATE_MAXIMIZED_VERT");
    const Atom horz = display_.atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    std::vector<Atom> atoms = net_wm_state(display_, window);
    // Other state atoms are kept; only the two maximized atoms are removed, then added back when
    // maximizing.
    std::erase_if(atoms, [&](Atom a) { return a == vert || a == horz; });
    if (maximized) {
        atoms.push_back(vert);
        atoms.push_back(horz);
    }
    // False when the server rejected either request, for example because the window is gone.
    return display_.trapped([&] {
        // The state first, then the frame, in the order window managers use.
        XChangeProperty(d, window, display_.atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(atoms.data()),
                        static_cast<int>(atoms.size()));
        // to is applied both when maximizing and when restoring, so the caller passes either the
        // maximized frame or the frame to return to.
        XMoveResizeWindow(d, window, to.x, to.y, static_cast<unsigned>(to.width),
                          static_cast<unsigned>(to.height));
    });
}

}  // namespace vexa::testing
