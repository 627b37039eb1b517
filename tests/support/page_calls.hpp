#pragma once
// Drives the hosted page from a test: the fixture serves a page that polls for the next
// JavaScript expression, evaluates it in the page, awaits it when it is a promise and reports
// the outcome. The same page stays in charge for as long as the document lives, so one program
// run serves many calls in order.

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/support/error.hpp"
#include "tests/support/app_fixture.hpp"
#include "tests/support/desktop_session.hpp"

namespace vexa::testing {

// A resolved call gives {ok: true, value}, a rejected or throwing one {ok: false, value: reason}.
struct PageOutcome {
    bool ok = false;
    nlohmann::json value;
    std::string type;  // typeof the value or reason, as the page saw it
    std::string href;  // the document that ran the call

    // "ok <value>" or "err <reason>", for assertion messages.
    std::string describe() const;
};

class PageCalls {
  public:
    inline static const std::string poll_path = "/company-platform/__page_calls";
    static constexpr std::chrono::seconds default_deadline{20};

    // Serves the driving page at each of `paths` (default: the application's base path). Make
    // it before the program starts, so the program's first load of the hosted page gets it.
    explicit PageCalls(AppFixture& app,
                       std::vector<std::string> paths = {std::string(fixture_app_path)});
    PageCalls(const PageCalls&) = delete;
    PageCalls& operator=(const PageCalls&) = delete;

    // Waits until a driving page of the application origin has loaded with the bridge, and
    // returns its report.
    std::optional<nlohmann::json> wait_ready(std::chrono::milliseconds deadline);

    // Evaluates `expression` in the page and waits for its outcome.
    shell::Result<PageOutcome> call(const std::string& expression,
                                    std::chrono::milliseconds deadline = default_deadline);

    // A JavaScript string literal holding `text`, for building expressions.
    static std::string js(const std::string& text);

  private:
    struct Queue {
        std::mutex mutex;
        std::deque<nlohmann::json> pending;
    };

    AppFixture& app_;
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
    int next_id_ = 1;
};

// Runs a call; a page that does not answer counts as a failure of the test, told with the
// program's output.
PageOutcome call_or_fail(PageCalls& page, const ProgramProcess& program,
                         const std::string& expression,
                         std::chrono::milliseconds deadline = PageCalls::default_deadline);

// A program run whose hosted page is driven by PageCalls, with the page ready for calls.
struct DrivenSession {
    std::unique_ptr<DesktopSession> session;
    std::unique_ptr<PageCalls> page;

    // Runs a call; a page that does not answer counts as a failure of the test.
    PageOutcome call(const std::string& expression);
};

// Starts the session with the driving page at `paths`, then the program, and waits until the
// page is ready.
shell::Result<DrivenSession> start_driven_session(SessionOptions options = {},
                                                  std::vector<std::string> paths = {
                                                      std::string(fixture_app_path)});

}  // namespace vexa::testing
