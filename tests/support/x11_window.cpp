#include "tests/support/x11_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <vector>

#include "tests/support/wait.hpp"

namespace vexa::testing {

struct X11Session::Connection {
    ::Display* raw = nullptr;
    ~Connection() {
        if (raw) XCloseDisplay(raw);
    }
};

namespace {

// Xlib's error handler is global to the process. While one of our requests runs, errors of our
// own connection (a window that went away between two calls) are recorded instead of ending
// the process; errors of any other connection (GTK's) still go to the handler before ours.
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

// Runs fn with errors trapped and the connection synced; false when the server sent an error.
bool trapped(::Display* display, const std::function<void()>& fn) {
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

std::optional<std::string> utf8_name(::Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool ok = trapped(display, [&] {
        XGetWindowProperty(display, window, atom(display, "_NET_WM_NAME"), 0, 1024, False,
                           atom(display, "UTF8_STRING"), &type, &format, &count, &after, &data);
    });
    std::optional<std::string> name;
    if (ok && data && format == 8) name = std::string(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return name;
}

std::optional<std::string> plain_name(::Display* display, Window window) {
    char* name = nullptr;
    bool ok = trapped(display, [&] { XFetchName(display, window, &name); });
    std::optional<std::string> out;
    if (ok && name) out = std::string(name);
    if (name) XFree(name);
    return out;
}

bool has_protocols(::Display* display, Window window) {
    Atom* protocols = nullptr;
    int count = 0;
    Status got = 0;
    bool ok = trapped(display, [&] { got = XGetWMProtocols(display, window, &protocols, &count); });
    if (protocols) XFree(protocols);
    return ok && got != 0 && count > 0;
}

std::vector<Window> children_of(::Display* display, Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Status got = 0;
    bool ok = trapped(
        display, [&] { got = XQueryTree(display, window, &root, &parent, &children, &count); });
    std::vector<Window> out;
    if (ok && got && children) out.assign(children, children + count);
    if (children) XFree(children);
    return out;
}

bool titled(::Display* display, Window window, std::string_view title) {
    auto name = utf8_name(display, window);
    if (!name) name = plain_name(display, window);
    return name && *name == title && has_protocols(display, window);
}

std::optional<Window> search(::Display* display, Window window, std::string_view title) {
    for (Window child : children_of(display, window)) {
        if (titled(display, child, title)) return child;
        if (auto found = search(display, child, title)) return found;
    }
    return std::nullopt;
}

std::optional<XWindowAttributes> attributes(::Display* display, Window window) {
    XWindowAttributes a{};
    Status got = 0;
    bool ok = trapped(display, [&] { got = XGetWindowAttributes(display, window, &a); });
    if (!ok || !got) return std::nullopt;
    return a;
}

}  // namespace

X11Session::X11Session(std::unique_ptr<Connection> display) : display_(std::move(display)) {}
X11Session::~X11Session() = default;

shell::Result<std::unique_ptr<X11Session>> X11Session::open() {
    auto display = std::make_unique<Connection>();
    display->raw = XOpenDisplay(nullptr);
    if (!display->raw) return shell::fail("cannot open the X display (is DISPLAY set?)");
    return std::unique_ptr<X11Session>(new X11Session(std::move(display)));
}

std::optional<X11WindowId> X11Session::find_window(std::string_view title) {
    ::Display* d = display_->raw;
    return search(d, DefaultRootWindow(d), title);
}

std::optional<X11WindowId> X11Session::wait_for_window(std::string_view title,
                                                       std::chrono::milliseconds deadline,
                                                       GMainContext* ctx) {
    std::optional<X11WindowId> found;
    wait_until([&] { return (found = find_window(title)).has_value(); }, deadline, ctx);
    return found;
}

bool X11Session::exists(X11WindowId window) {
    return attributes(display_->raw, window).has_value();
}

bool X11Session::is_viewable(X11WindowId window) {
    auto a = attributes(display_->raw, window);
    return a && a->map_state == IsViewable;
}

bool X11Session::wait_for_viewable(X11WindowId window, bool viewable,
                                   std::chrono::milliseconds deadline, GMainContext* ctx) {
    return wait_until([&] { return is_viewable(window) == viewable; }, deadline, ctx);
}

bool X11Session::wait_until_gone(X11WindowId window, std::chrono::milliseconds deadline,
                                 GMainContext* ctx) {
    return wait_until([&] { return !exists(window); }, deadline, ctx);
}

std::optional<X11Size> X11Session::size(X11WindowId window) {
    auto a = attributes(display_->raw, window);
    if (!a) return std::nullopt;
    return X11Size{a->width, a->height};
}

std::optional<X11Size> X11Session::wait_for_size(X11WindowId window, X11Size expected,
                                                 std::chrono::milliseconds deadline,
                                                 GMainContext* ctx) {
    std::optional<X11Size> seen;
    wait_until([&] { return (seen = size(window)) == expected; }, deadline, ctx);
    return seen;
}

bool X11Session::request_close(X11WindowId window) {
    ::Display* d = display_->raw;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(d, "WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atom(d, "WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    Status sent = 0;
    bool ok = trapped(d, [&] { sent = XSendEvent(d, window, False, NoEventMask, &event); });
    return ok && sent != 0;
}

bool X11Session::focus(X11WindowId window) {
    ::Display* d = display_->raw;
    return trapped(d, [&] { XSetInputFocus(d, window, RevertToParent, CurrentTime); });
}

bool X11Session::clear_focus() {
    ::Display* d = display_->raw;
    return trapped(d, [&] { XSetInputFocus(d, None, RevertToNone, CurrentTime); });
}

}  // namespace vexa::testing
