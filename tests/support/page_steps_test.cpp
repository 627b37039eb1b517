/*
 * Serves the stepped page and its step route, then hands out steps and waits for the report whose
 * step id matches. steps_ is shared with the route handler, which keeps it alive.
 */
#include "tests/support/page_steps_test.hpp"

#include <utility>

namespace vexa::testing {

void PageStepsTest::serve_steps(const std::vector<std::string>& paths) {
    serve_page(fixture_page("app", page_steps_script), paths);
    app().set_handler(std::string(page_steps_path),
                      [steps = steps_](const RequestRecord&) { return steps->answer(); });
}

std::optional<nlohmann::json> PageStepsTest::run_step(std::string js) {
    // An empty js still raises the id, so expect_page_stayed uses it as a ping that the current
    // document answers.
    int id = steps_->set(std::move(js));
    return app().wait_for_report(
        [id](const nlohmann::json& r) { return r.is_object() && r.value("step", 0) == id; },
        step_deadline);
}

void PageStepsTest::step(std::string js) {
    auto did = run_step(std::move(js));
    ASSERT_TRUE(did) << output();
    ASSERT_TRUE(is_event(*did, "did")) << did->dump();
}

void PageStepsTest::on_click(const std::string& js) {
    // The step only arms onGesture; the real click through the X server is what runs js.
    ASSERT_NO_FATAL_FAILURE(step("window.onGesture = function () { " + js + " };"));
    ASSERT_TRUE(click_middle(window));
}

void PageStepsTest::expect_page_stayed() {
    auto ping = run_step("");
    ASSERT_TRUE(ping) << "the page stopped answering\n" << output();
    EXPECT_EQ(ping->value("doc", ""), doc);
    EXPECT_EQ(ping->value("href", ""), app().app_url());
    for (const auto& r : app().reports())
        EXPECT_FALSE(is_event(r, "pagehide") && r.value("doc", "") == doc) << r.dump();
}

}  // namespace vexa::testing
