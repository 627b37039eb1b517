/*
 * Finds and inspects the program's X windows over the test's own connection, and acts on them as a
 * window manager would. Every server query runs inside X11Display::trapped, so a window that
 * vanished mid-test yields nullopt or false instead of an Xlib error. find_window walks the tree
 * from the root depth-first, matching the title and requiring a non-empty WM_PROTOCOLS. Each wait_
 * method wraps a single query in wait_until and returns the last value it saw.
 */
#include "tests/support/x11_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

#include "tests/support/wait.hpp"

namespace vexa::testing {

namespace {

std::optional<std::string> utf8_name(const X11Display& display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool ok = display.trapped([&] {
        // The length is in 32-bit units, so at most 4096 bytes of name are read; a missing
        // property, another type or a format other than 8 leaves name empty, and titled then tries
        // WM_NAME.
        XGetWindowProperty(display.get(), window, display.atom("_NET_WM_NAME"), 0, 1024, False,
                           display.atom("UTF8_STRING"), &type, &format, &count, &after, &data);
    });
    std::optional<std::string> name;
    if (ok && data && format == 8) name = std::string(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return name;
}

std::optional<std::string> plain_name(const X11Display& display, Window window) {
    char* name = nullptr;
    // XFetchName reads WM_NAME; name stays null when the window has none.
    bool ok = display.trapped([&] { XFetchName(display.get(), window, &name); });
    std::optional<std::string> out;
    if (ok && name) out = std::string(name);
    if (name) XFree(name);
    return out;
}

bool has_protocols(const X11Display& display, Window window) {
    Atom* protocols = nullptr;
    int count = 0;
    Status got = 0;
    bool ok =
        display.trapped([&] { got = XGetWMProtocols(display.get(), window, &protocols, &count); });
    if (protocols) XFree(protocols);
    // A window matches only when the call succeeded and listed at least one protocol, so an empty
    // WM_PROTOCOLS does not count.
    return ok && got != 0 && count > 0;
}

std::vector<Window> children_of(const X11Display& display, Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Status got = 0;
    bool ok = display.trapped(
        [&] { got = XQueryTree(display.get(), window, &root, &parent, &children, &count); });
    std::vector<Window> out;
    // XQueryTree lists children in stacking order from the bottom, so among siblings the lowest
    // matching window is found first.
    if (ok && got && children) out.assign(children, children + count);
    if (children) XFree(children);
    return out;
}

bool titled(const X11Display& display, Window window, std::string_view title) {
    auto name = utf8_name(display, window);
    if (!name) name = plain_name(display, window);
    // A UTF-8 name, when present, decides alone; WM_NAME is read only when _NET_WM_NAME gives
    // nothing.
    return name && *name == title && has_protocols(display, window);
}

std::optional<Window> search(const X11Display& display, Window window, std::string_view title) {
    for (Window child : children_of(display, window)) {
        if (titled(display, child, title)) return child;
        // Each child is tested before its own subtree, and its subtree before the next sibling, so
        // a matching parent wins over a matching descendant.
        if (auto found = search(display, child, title)) return found;
    }
    return std::nullopt;
}

std::optional<XWindowAttributes> attributes(const X11Display& display, Window window) {
    XWindowAttributes a{};
    Status got = 0;
    bool ok = display.trapped([&] { got = XGetWindowAttributes(display.get(), window, &a); });
    if (!ok || !got) return std::nullopt;
    return a;
}

}  // namespace

shell::Result<std::unique_ptr<X11Session>> X11Session::open() {
    auto display = X11Display::open();
    if (!display) return shell::fail(display.error());
    return std::unique_ptr<X11Session>(new X11Session(std::move(*display)));
}

std::optional<X11WindowId> X11Session::find_window(std::string_view title) {
    return search(display_, DefaultRootWindow(display_.get()), title);
}

std::optional<X11WindowId> X11Session::wait_for_window(std::string_view title,
                                                       std::chrono::milliseconds deadline,
                                                       GMainContext* ctx) {
    std::optional<X11WindowId> found;
    // found is overwritten on every poll, so a window that matched earlier but is gone at the
    // deadline comes back as nullopt.
    wait_until([&] { return (found = find_window(title)).has_value(); }, deadline, ctx);
    return found;
}

bool X11Session::exists(X11WindowId window) {
    // Any error from XGetWindowAttributes counts as gone, BadWindow included.
    return attributes(display_, window).has_value();
}

bool X11Session::is_viewable(X11WindowId window) {
    auto a = attributes(display_, window);
    // IsViewable also needs every ancestor mapped; IsUnmapped and IsUnviewable both give false.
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
    auto a = attributes(display_, window);
    if (!a) return std::nullopt;
    return X11Size{a->width, a->height};
}

std::optional<X11Size> X11Session::wait_for_size(X11WindowId window, X11Size expected,
                                                 std::chrono::milliseconds deadline,
                                                 GMainContext* ctx) {
    std::optional<X11Size> seen;
    // The last poll's value, possibly nullopt, is returned even on timeout, so a caller can report
    // the size it actually got.
    wait_until([&] { return (seen = size(window)) == expected; }, deadline, ctx);
    return seen;
}

bool X11Session::request_close(X11WindowId window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    // Sent straight to the window with an empty event mask, the X protocol delivers it to the
    // client that created the window.
    event.xclient.message_type = display_.atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(display_.atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    Status sent = 0;
    bool ok = display_.trapped(
        [&] { sent = XSendEvent(display_.get(), window, False, NoEventMask, &event); });
    // True means only that the server took the event, not that the program closed the window;
    // wait_until_gone shows that.
    return ok && sent != 0;
}

bool X11Session::focus(X11WindowId window) {
    return display_.trapped(
        [&] { XSetInputFocus(display_.get(), window, RevertToParent, CurrentTime); });
}

bool X11Session::clear_focus() {
    return display_.trapped(
        [&] { XSetInputFocus(display_.get(), None, RevertToNone, CurrentTime); });
}

}  // namespace vexa::testing
