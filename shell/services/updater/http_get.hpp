#pragma once
// One HTTPS GET with libsoup, on the calling thread, with a bounded body and bounded time.
// Only https is spoken: the URL and every redirect target are judged before anything is sent to
// them, so no request ever goes out in clear text.

#include <gio/gio.h>

#include <cstddef>
#include <string>

#include "shell/core/gobject_ptr.hpp"
#include "shell/services/updater/transfer_watchdog.hpp"
#include "shell/support/error.hpp"

namespace shell::updater {

// Redirects followed at most, each one judged before it is followed.
inline constexpr int MAX_REDIRECTS = 5;

struct HttpRequest {
    std::string url;
    std::string accept;      // the Accept header
    std::string user_agent;  // empty: libsoup's default (none)
    // A PEM file whose certificates are trusted besides trust_store; empty: none.
    std::string ca_file;
    // The store that decides first; null: the system's.
    GObjectPtr<GTlsDatabase> trust_store;
    std::size_t max_body_bytes = 0;
    TransferLimits limits;  // redirects included
    std::string subject;    // names the resource in error texts, e.g. "the release feed"
};

struct HttpAnswer {
    unsigned status = 0;
    std::string body;  // read only for 2xx answers
};

// A body above max_body_bytes is an error, found from Content-Length or while reading, never
// by reading it all.
Result<HttpAnswer> http_get(const HttpRequest& request);

}  // namespace shell::updater
