/*
 * Lets a test evaluate JavaScript in the hosted page. The constructor serves a driver script at
 * the given paths and a poll route that hands out queued calls one by one. call queues an
 * expression with a fresh id and waits for the page's report carrying that id, and
 * start_driven_session installs these routes before it launches the program. The queue is shared
 * with the poll handler, so the test thread and the fixture's server meet only under its mutex.
 */
#include "tests/support/page_calls.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace vexa::testing {

namespace {

// The poll answer when no call is queued; the page then pauses 25 ms and polls again.
constexpr unsigned no_content = 204;

// One call at a time: the page asks for the next expression only after it reported the last.
// Reasons that are not text are reported with their type so a test sees what it got.
std::string driver_script(const std::string& poll_path) {
    // Doubled braces are literal braces in fmt; the only placeholder takes poll_path as a
    // JavaScript string literal. Indirect eval runs each expression in global scope, undefined is
    // sent as null, and objects other than plain ones and arrays go as their String form, with
    // typeof taken from the original.
    return fmt::format(R"js(
(function () {{
  function settle(id, ok, value) {{
    var type = typeof value;
    if (value === undefined) value = null;
    if (value !== null && type === "object" && !Array.isArray(value) &&
        Object.getPrototypeOf(value) !== Object.prototype) value = String(value);
    return report({{pageCall: id, ok: ok, value: value, type: type}});
  }}
  async function run(c) {{
    var outcome;
    try {{ outcome = [true, await (0, eval)(c.expr)]; }} catch (e) {{ outcome = [false, e]; }}
    await settle(c.id, outcome[0], outcome[1]);
  }}
  function pause() {{ return new Promise(function (r) {{ setTimeout(r, 25); }}); }}
  async function loop() {{
    for (;;) {{
      var next = null;
      try {{
        var r = await fetch({}, {{cache: "no-store"}});
        if (r.status === 200) next = await r.json();
      }} catch (e) {{}}
      if (next) await run(next); else await pause();
    }}
  }}
  report({{pageCallsReady: true}}).then(loop, loop);
}})();
)js",
                       PageCalls::js(poll_path));
}

}  // namespace

std::string PageOutcome::describe() const {
    return fmt::format("{} {} ({}) at {}", ok ? "ok" : "err", value.dump(), type, href);
}

PageCalls::PageCalls(AppFixture& app, std::vector<std::string> paths) : app_(app) {
    Route page{200, "text/html; charset=utf-8",
               fixture_page("page calls", driver_script(poll_path))};
    for (const auto& path : paths) app_.set_route(path, page);
    // The handler holds its own copy of the queue pointer, so the queue stays valid even when the
    // route is asked after PageCalls is gone; calls are handed out oldest first.
    app_.set_handler(poll_path, [queue = queue_](const RequestRecord&) {
        std::lock_guard lock(queue->mutex);
        if (queue->pending.empty()) return Route{no_content, "", ""};
        Route next{200, "application/json", queue->pending.front().dump()};
        queue->pending.pop_front();
        return next;
    });
}

std::optional<nlohmann::json> PageCalls::wait_ready(std::chrono::milliseconds deadline) {
    return app_.wait_for_report(
        [](const nlohmann::json& r) {
            // The driver script sends only pageCallsReady, so hasBridge must arrive true in the
            // same report.
            return r.value("pageCallsReady", false) && r.value("hasBridge", false);
        },
        deadline);
}

shell::Result<PageOutcome> PageCalls::call(const std::string& expression,
                                           std::chrono::milliseconds deadline) {
    // Ids are unique per PageCalls, so a late report of an earlier call never matches this one.
    const int id = next_id_++;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->pending.push_back({{"id", id}, {"expr", expression}});
    }
    auto report = app_.wait_for_report(
        [id](const nlohmann::json& r) { return r.value("pageCall", 0) == id; }, deadline);
    if (!report) return shell::failf("the page did not answer call {}: {}", id, expression);
    // Missing fields fall back to ok false, a null value, and empty type and href.
    return PageOutcome{report->value("ok", false), report->value("value", nlohmann::json()),
                       report->value("type", ""), report->value("href", "")};
}

std::string PageCalls::js(const std::string& text) {
    // JSON string literals are JavaScript string literals (U+2028/9 are allowed since ES2019).
    return nlohmann::json(text).dump();
}

PageOutcome call_or_fail(PageCalls& page, const ProgramProcess& program,
                         const std::string& expression, std::chrono::milliseconds deadline) {
    auto outcome = page.call(expression, deadline);
    if (outcome) return *outcome;
    ADD_FAILURE() << outcome.error().text() << "\n" << program.output_text();
    // The placeholder outcome is an error whose value is the text "no answer".
    return PageOutcome{false, "no answer", "", ""};
}

PageOutcome DrivenSession::call(const std::string& expression) {
    return call_or_fail(*page, session->program(), expression);
}

shell::Result<DrivenSession> start_driven_session(SessionOptions options,
                                                  std::vector<std::string> paths) {
    // The program is launched below, only after the page routes exist; args is copied first
    // because options is moved into start.
    options.start_program = false;
    auto args = options.args;
    auto started = DesktopSession::start(std::move(options));
    if (!started) return shell::fail(started.error());
    DrivenSession driven{std::move(*started), nullptr};
    // The session stays behind a unique_ptr, so the app reference PageCalls keeps survives moving
    // DrivenSession.
    driven.page = std::make_unique<PageCalls>(driven.session->app(), std::move(paths));
    auto launched = driven.session->launch(std::move(args));
    if (!launched) return shell::fail(launched.error());
    if (!driven.page->wait_ready(DesktopSession::kPageDeadline))
        return shell::fail("the driven page never became ready:\n" +
                           driven.session->program().output_text());
    return driven;
}

}  // namespace vexa::testing
