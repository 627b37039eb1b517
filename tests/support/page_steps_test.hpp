#pragma once
// The fixture for tests that drive the hosted page step by step (page_steps.hpp) while they watch
// the program: the stepped page at the paths a test names, and the steps such tests share.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/app_fixture.hpp"
#include "tests/support/desktop_test.hpp"
#include "tests/support/page_steps.hpp"

namespace vexa::testing {

class PageStepsTest : public DesktopTest {
  protected:
    static constexpr std::chrono::seconds step_deadline{30};

    // Answers each of paths with the stepped page, and page_steps_path with the next step.
    void serve_steps(const std::vector<std::string>& paths = {std::string(fixture_app_path)});

    // Has the page run js; returns the page's report of it, from the document that ran it.
    std::optional<nlohmann::json> run_step(std::string js);
    // Has the page run js, which it did without an error.
    void step(std::string js);
    // Runs js as the page's answer to the user's next click, and clicks the window.
    void on_click(const std::string& js);

    // The document named doc, there from the start, still runs steps and never went away.
    void expect_page_stayed();

    std::string doc;

  private:
    // Shared with the route that serves it, which may still be asked while the fixture goes.
    std::shared_ptr<PageSteps> steps_ = std::make_shared<PageSteps>();
};

}  // namespace vexa::testing
