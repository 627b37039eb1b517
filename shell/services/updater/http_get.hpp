#pragma once
// One blocking HTTPS GET with libsoup, on the calling thread, with a bounded body.

#include <cstddef>
#include <string>

#include "shell/support/error.hpp"

namespace shell::updater {

struct HttpRequest {
    std::string url;
    std::string accept;      // the Accept header
    std::string user_agent;  // empty: libsoup's default (none)
    std::string ca_file;     // PEM file to trust instead of the system store; empty: system store
    std::size_t max_body_bytes = 0;
    bool https_only = false;  // refuse an answer that redirects away from https
    std::string subject;      // names the resource in error texts, e.g. "the release feed"
};

struct HttpAnswer {
    unsigned status = 0;
    std::string body;  // read only for 2xx answers
};

// A body above max_body_bytes is an error, found from Content-Length or while reading, never
// by reading it all.
Result<HttpAnswer> http_get(const HttpRequest& request);

}  // namespace shell::updater
