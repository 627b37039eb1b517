#pragma once
// The fixture for tests that drive the hosted page by calls (page_calls.hpp) while they watch the
// program on the X server.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/app_fixture.hpp"
#include "tests/support/desktop_test.hpp"
#include "tests/support/page_calls.hpp"

namespace vexa::testing {

class PageCallsTest : public DesktopTest {
  protected:
    // Connects to the X server, then starts a driven session (start_driven_session): the driving
    // page at paths, the program, and the page ready for calls.
    void start_driven(SessionOptions options = {},
                      std::vector<std::string> paths = {std::string(fixture_app_path)});

    // Runs a call; a page that does not answer counts as a failure of the test.
    PageOutcome call(const std::string& expression,
                     std::chrono::milliseconds deadline = PageCalls::default_deadline);

    std::unique_ptr<PageCalls> calls;
};

}  // namespace vexa::testing
