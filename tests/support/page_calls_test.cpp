/*
 * Binds the driven-session helpers to the fixture: start_driven connects first, stops the test on
 * any fatal failure, and keeps the session and its PageCalls for later calls.
 */
#include "tests/support/page_calls_test.hpp"

#include <utility>

namespace vexa::testing {

void PageCallsTest::start_driven(SessionOptions options, std::vector<std::string> paths) {
    ASSERT_NO_FATAL_FAILURE(connect());
    auto started = start_driven_session(std::move(options), std::move(paths));
    ASSERT_TRUE(started) << started.error().text();
    session = std::move(started->session);
    calls = std::move(started->page);
}

PageOutcome PageCallsTest::call(const std::string& expression, std::chrono::milliseconds deadline) {
    return call_or_fail(*calls, program(), expression, deadline);
}

}  // namespace vexa::testing
