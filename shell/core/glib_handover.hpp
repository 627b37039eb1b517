#pragma once
// Handing GLib a heap object of ours together with the function that deletes it, for the calls
// that take user data and a destroy notification (sources, signal handlers, URI schemes). GLib
// owns the object from that call on and deletes it when it lets go.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace shell {

template <class T>
struct Handover {
    gpointer data;

    // For calls taking a GDestroyNotify.
    static void destroy(gpointer p) noexcept { delete static_cast<T*>(p); }
    // For signal connections, which take a GClosureNotify.
    static void destroy_closure(gpointer p, GClosure*) noexcept { delete static_cast<T*>(p); }
};

template <class T, class... Args>
Handover<T> hand_over(Args&&... args) {
    return {new T{std::forward<Args>(args)...}};
}

template <class T>
Handover<T> hand_over(std::unique_ptr<T> owned) {
    return {owned.release()};
}

}  // namespace shell
