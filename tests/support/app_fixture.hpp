#pragma once
// The hosted application as the tests serve it: an HTTP server on 127.0.0.1 with its own thread
// and main context, a route table the test fills, a log of every request, and the reports that
// fixture pages POST to "/__report" about what they saw.

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/support/error.hpp"

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;

namespace vexa::testing {

// Where the loopback build's base URL points, and where fixture pages send their reports.
inline constexpr std::string_view fixture_app_path = "/company-platform";
inline constexpr std::string_view fixture_report_path = "/__report";

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Route {
    unsigned status = 200;
    std::string content_type = "text/html; charset=utf-8";
    std::string body;
    Headers headers;  // extra response headers, e.g. Content-Disposition or Location
};

struct RequestRecord {
    std::string method;
    std::string path;
    std::string query;  // without the "?"; empty when there is none
    Headers headers;
    std::string body;
    std::chrono::steady_clock::time_point time;

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    std::string cookie() const { return header("Cookie").value_or(""); }
};

// A script that defines window.report(obj): it POSTs {href, cookie, hasBridge} merged with obj
// as JSON to "/__report" and returns the fetch promise.
std::string fixture_report_snippet();

// A complete HTML page that includes the snippet and then runs on_load (by default a plain
// report of what the page sees).
std::string fixture_page(std::string_view title, std::string_view on_load = "report({});",
                         std::string_view body_html = "");

class AppFixture {
  public:
    using Handler = std::function<Route(const RequestRecord&)>;
    using RequestPredicate = std::function<bool(const RequestRecord&)>;
    using ReportPredicate = std::function<bool(const nlohmann::json&)>;

    // Listens on 127.0.0.1:port; fails when the port cannot be had.
    static shell::Result<std::unique_ptr<AppFixture>> start(std::uint16_t port);
    ~AppFixture();
    AppFixture(const AppFixture&) = delete;
    AppFixture& operator=(const AppFixture&) = delete;

    std::uint16_t port() const { return port_; }
    std::string origin() const;                    // "http://127.0.0.1:<port>"
    std::string url(std::string_view path) const;  // origin followed by path
    std::string app_url() const { return url(fixture_app_path); }

    // An exact path (no query) answered with a fixed response or by a handler. Routes win over
    // the default page, which answers "/company-platform" and every path under it.
    void set_route(const std::string& path, Route route);
    void set_handler(const std::string& path, Handler handler);
    void remove_route(const std::string& path);

    std::vector<RequestRecord> requests() const;
    std::vector<nlohmann::json> reports() const;
    void clear_logs();

    // The first request (report) so far or within the deadline that satisfies pred.
    std::optional<RequestRecord> wait_for_request(const RequestPredicate& pred,
                                                  std::chrono::milliseconds deadline);
    std::optional<nlohmann::json> wait_for_report(const ReportPredicate& pred,
                                                  std::chrono::milliseconds deadline);

  private:
    explicit AppFixture(std::uint16_t port);
    shell::Result<void> listen(SoupServer* server);
    void serve(SoupServerMessage* msg, const char* path);
    Route answer(const RequestRecord& request);

    static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                           gpointer self) noexcept;

    struct ContextUnref {
        void operator()(GMainContext* c) const { g_main_context_unref(c); }
    };
    struct LoopUnref {
        void operator()(GMainLoop* l) const { g_main_loop_unref(l); }
    };

    void run(std::function<void(shell::Result<void>)> started);

    std::uint16_t port_;
    std::unique_ptr<GMainContext, ContextUnref> context_;
    std::unique_ptr<GMainLoop, LoopUnref> loop_;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<std::string, Handler> routes_;
    std::vector<RequestRecord> requests_;
    std::vector<nlohmann::json> reports_;
};

}  // namespace vexa::testing
