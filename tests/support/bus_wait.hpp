#pragma once
// Waiting with a deadline in tests, and session-bus connections of a test's own.

#include <gio/gio.h>

#include <chrono>
#include <functional>

#include "shell/core/gobject_ptr.hpp"
#include "shell/support/error.hpp"

namespace vexa::testing {

// Iterates context (nullptr: the global default) until done() holds or timeout passes, and
// answers done(). The context is woken now and then, so done() may also watch other threads.
bool iterate_until(GMainContext* context, const std::function<bool()>& done,
                   std::chrono::milliseconds timeout);

// A new connection to the session bus, apart from the process's shared one, so that a peer on
// it behaves like another process on the bus.
shell::Result<shell::GObjectPtr<GDBusConnection>> connect_private_session_bus();

// One round trip to the bus daemon: what was sent on connection before it (a match rule, a name
// request) has been handled by the daemon when this returns.
shell::Result<> sync_with_bus(GDBusConnection* connection);

}  // namespace vexa::testing
