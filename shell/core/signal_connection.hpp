/*
 * Pairs a handler id with its own reference on the instance, so the instance cannot be finalized
 * while the id is held. Moving hands over both and zeroes the source's id, so only the current
 * holder disconnects.
 */
#pragma once
// A GObject signal connection that disconnects itself, so a handler never outlives its receiver.

#include <glib-object.h>

#include <utility>

#include "shell/core/gobject_ptr.hpp"

namespace shell {

class SignalConnection {
  public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id)
        : instance_(GObjectPtr<GObject>::ref(G_OBJECT(instance))), id_(id) {}
    SignalConnection(SignalConnection&& o) noexcept
        : instance_(std::move(o.instance_)), id_(std::exchange(o.id_, 0)) {}
    SignalConnection& operator=(SignalConnection&& o) noexcept {
        if (this != &o) {
            disconnect();
            instance_ = std::move(o.instance_);
            id_ = std::exchange(o.id_, 0);
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() { disconnect(); }

    void disconnect() {
        // Checking first lets a handler already removed elsewhere, or dropped with its instance,
        // pass without a GLib warning.
        if (id_ != 0 && instance_ && g_signal_handler_is_connected(instance_.get(), id_)) {
            g_signal_handler_disconnect(instance_.get(), id_);
        }
        id_ = 0;
        // Drops the held reference, which may be the last one and finalize the instance.
        instance_.reset();
    }

  private:
    GObjectPtr<GObject> instance_;
    gulong id_ = 0;
};

}  // namespace shell
