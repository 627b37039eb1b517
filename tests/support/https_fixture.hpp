#pragma once
// A loopback HTTPS server for tests: libsoup's SoupServer on 127.0.0.1, on a thread of its own
// with its own GMainContext. The test sets a route table and reads back the requests it saw.
// start_plain gives the same server speaking clear-text HTTP.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "shell/support/error.hpp"
#include "tests/support/pki.hpp"

namespace vexa::testing {

struct HttpsRoute {
    unsigned status = 200;
    std::string body;
    std::string content_type = "application/octet-stream";
    std::vector<std::pair<std::string, std::string>> headers;
    bool chunked = false;  // send without Content-Length

    // A slow server, sending chunked: the first `first_bytes` of the body at once, then one more
    // byte every `drip_every`; with drip_every 0 nothing follows and the answer never ends.
    struct Pace {
        std::size_t first_bytes = 0;
        std::chrono::milliseconds drip_every{0};
    };
    std::optional<Pace> pace;
};

struct SeenRequest {
    std::string method;
    std::string path;  // without the query
    std::vector<std::pair<std::string, std::string>> headers;

    // The value of a header (case-insensitive name), if it was sent.
    std::optional<std::string> header(std::string_view name) const;
};

class HttpsFixture {
  public:
    // Listens on 127.0.0.1:`port` (0: a free port) with the PKI's server certificate.
    static shell::Result<std::unique_ptr<HttpsFixture>> start(const TestPki& pki,
                                                              uint16_t port = 0);
    // Listens on 127.0.0.1:`port` (0: a free port) without TLS.
    static shell::Result<std::unique_ptr<HttpsFixture>> start_plain(uint16_t port = 0);
    ~HttpsFixture();
    HttpsFixture(const HttpsFixture&) = delete;
    HttpsFixture& operator=(const HttpsFixture&) = delete;

    uint16_t port() const { return port_; }
    std::string url(std::string_view path) const;  // "https://127.0.0.1:<port><path>" (or http)

    // Paths without a route are answered 404.
    void set_route(const std::string& path, HttpsRoute route);
    std::vector<SeenRequest> requests() const;
    // Waits until at least `count` requests have been seen; false when the deadline passed.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

    void stop();  // idempotent; the destructor stops too

    struct Shared;  // state shared with the server thread

  private:
    HttpsFixture() = default;
    static shell::Result<std::unique_ptr<HttpsFixture>> launch(std::optional<TestPki> pki,
                                                               uint16_t port);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    uint16_t port_ = 0;
    bool tls_ = true;
};

}  // namespace vexa::testing
