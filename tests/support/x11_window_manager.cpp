#include "tests/support/x11_window_manager.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <map>
#include <vector>

#include "tests/support/wait.hpp"

namespace vexa::testing {

struct X11WindowManager::Connection {
    ::Display* raw = nullptr;
    // Frames as the server's events reported them, and the frame at each window's first map.
    std::map<Window, X11Frame> frames;
    std::map<Window, X11Frame> first_maps;
    ~Connection() {
        if (raw) XCloseDisplay(raw);
    }
};

namespace {

// Errors of this connection (a window gone between two calls) are recorded, not fatal; errors
// of other connections in the process go on to the handler that was in place.
::Display* trapped_display = nullptr;
bool trapped_error = false;
XErrorHandler previous_handler = nullptr;

int on_x_error(::Display* display, XErrorEvent* event) {
    if (display == trapped_display) {
        trapped_error = true;
        return 0;
    }
    return previous_handler ? previous_handler(display, event) : 0;
}

template <class F>
bool trapped(::Display* display, F&& fn) {
    trapped_display = display;
    trapped_error = false;
    previous_handler = XSetErrorHandler(on_x_error);
    fn();
    XSync(display, False);
    XSetErrorHandler(previous_handler);
    trapped_display = nullptr;
    return !trapped_error;
}

Atom atom(::Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

std::vector<Atom> net_wm_state(::Display* d, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    bool ok = trapped(d, [&] {
        XGetWindowProperty(d, window, atom(d, "_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data);
    });
    if (ok && data && format == 32) {
        auto* values = reinterpret_cast<Atom*>(data);
        atoms.assign(values, values + count);
    }
    if (data) XFree(data);
    return atoms;
}

}  // namespace

X11WindowManager::X11WindowManager(std::unique_ptr<Connection> connection)
    : c_(std::move(connection)) {}
X11WindowManager::~X11WindowManager() = default;

shell::Result<std::unique_ptr<X11WindowManager>> X11WindowManager::open() {
    auto c = std::make_unique<Connection>();
    c->raw = XOpenDisplay(nullptr);
    if (!c->raw) return shell::fail("cannot open the X display (is DISPLAY set?)");
    XSelectInput(c->raw, DefaultRootWindow(c->raw), SubstructureNotifyMask);
    XSync(c->raw, False);
    return std::unique_ptr<X11WindowManager>(new X11WindowManager(std::move(c)));
}

void X11WindowManager::drain() {
    ::Display* d = c_->raw;
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        switch (e.type) {
            case CreateNotify:
                c_->frames[e.xcreatewindow.window] = {e.xcreatewindow.x, e.xcreatewindow.y,
                                                      e.xcreatewindow.width,
                                                      e.xcreatewindow.height};
                break;
            case ConfigureNotify:
                c_->frames[e.xconfigure.window] = {e.xconfigure.x, e.xconfigure.y,
                                                   e.xconfigure.width, e.xconfigure.height};
                break;
            case MapNotify:
                if (auto it = c_->frames.find(e.xmap.window); it != c_->frames.end())
                    c_->first_maps.try_emplace(e.xmap.window, it->second);
                break;
            default:
                break;
        }
    }
}

std::optional<X11Frame> X11WindowManager::first_map(X11WindowId window) {
    drain();
    auto it = c_->first_maps.find(window);
    if (it == c_->first_maps.end()) return std::nullopt;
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
    ::Display* d = c_->raw;
    XWindowAttributes a{};
    Status got = 0;
    if (!trapped(d, [&] { got = XGetWindowAttributes(d, window, &a); }) || !got)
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
    ::Display* d = c_->raw;
    auto atoms = net_wm_state(d, window);
    auto has = [&](const char* name) {
        return std::find(atoms.begin(), atoms.end(), atom(d, name)) != atoms.end();
    };
    return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
}

bool X11WindowManager::set_maximized(X11WindowId window, bool maximized, X11Frame to) {
    ::Display* d = c_->raw;
    const Atom vert = atom(d, "_NET_WM_STATE_MAXIMIZED_VERT");
    const Atom horz = atom(d, "_NET_WM_STATE_MAXIMIZED_HORZ");
    std::vector<Atom> atoms = net_wm_state(d, window);
    std::erase_if(atoms, [&](Atom a) { return a == vert || a == horz; });
    if (maximized) {
        atoms.push_back(vert);
        atoms.push_back(horz);
    }
    return trapped(d, [&] {
        // The state first, then the frame, in the order window managers use.
        XChangeProperty(d, window, atom(d, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(atoms.data()),
                        static_cast<int>(atoms.size()));
        XMoveResizeWindow(d, window, to.x, to.y, static_cast<unsigned>(to.width),
                          static_cast<unsigned>(to.height));
    });
}

}  // namespace vexa::testing
