// Navigation rules through the real web view: the hosted page follows links by script; targets
// outside the application go to the desktop's default handler while the page stays, and the
// application's own pages, built-in documents and deep links are handled inside the main window.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tests/support/page_steps_test.hpp"

namespace vexa::testing {
namespace {

using namespace std::chrono_literals;

class NavigationTest : public PageStepsTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_NO_FATAL_FAILURE(record_urls());
        serve_steps({std::string(fixture_app_path), "/company-platform/blank-target"});
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NO_FATAL_FAILURE(wait_for_page());
        // The embedded first page and the base URL both passed the filter.
        EXPECT_EQ(page.value("href", ""), app().app_url());
        doc = page.value("doc", "");
        ASSERT_NO_FATAL_FAILURE(find_shown_window(step_deadline));
    }

    // The next document that loads in the main window and reports.
    std::optional<nlohmann::json> wait_for_load(std::string_view event = "load") {
        return app().wait_for_report(
            [&](const nlohmann::json& r) {
                return is_event(r, event) && r.value("doc", "") != doc;
            },
            step_deadline);
    }

    // The window left the first document for another.
    bool wait_for_departure() {
        return bool(app().wait_for_report(
            [&](const nlohmann::json& r) {
                return is_event(r, "pagehide") && r.value("doc", "") == doc;
            },
            step_deadline));
    }
};

TEST_F(NavigationTest, ExternalTargetsGoToTheDefaultHandlerAndThePageStays) {
    struct Case {
        std::string name;
        std::string url;
        std::string how;  // the script that leaves for it
        // Run as the answer to a click: new windows, and schemes other than http(s), are for
        // users' gestures.
        bool on_click;
    };
    const std::string elsewhere = fmt::format("http://localhost:{}/elsewhere", app().port());
    const std::string popup = fmt::format("http://localhost:{}/popup", app().port());
    const std::vector<Case> cases = {
        {"other host", elsewhere, fmt::format("follow({});", js_string(elsewhere)), false},
        {"mailto", "mailto:someone@example.test", "follow(\"mailto:someone@example.test\");", true},
        {"tel", "tel:+100", "location.href = \"tel:+100\";", true},
        // A script's navigation is judged at its response; this one never gets one.
        {"unreachable host by script", "http://127.0.0.1:47699/by-script",
         "location.href = \"http://127.0.0.1:47699/by-script\";", false},
        {"window.open", popup, fmt::format("window.open({});", js_string(popup)), true},
        {"blank target", elsewhere + "?blank",
         fmt::format("follow({}, \"_blank\");", js_string(elsewhere + "?blank")), true},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.on_click) {
            ASSERT_NO_FATAL_FAILURE(on_click(c.how));
        } else {
            auto did = run_step(c.how);
            ASSERT_TRUE(did) << program().output_text();
            EXPECT_TRUE(is_event(*did, "did")) << did->dump();
        }
        EXPECT_TRUE(recorder->wait_for_url(c.url, step_deadline)) << program().output_text();
        expected.push_back(c.url);
        ASSERT_NO_FATAL_FAILURE(expect_page_stayed());
    }
    EXPECT_EQ(recorder->urls(), expected);
}

// A link the user clicks is handed to the browser before anything is requested, so it works
// even when its server cannot be reached from here (nothing listens on its port).
TEST_F(NavigationTest, AClickedLinkToAnUnreachableHostGoesToTheBrowser) {
    const std::string unreachable = "http://127.0.0.1:47699/unreachable";
    ASSERT_NO_FATAL_FAILURE(on_click(fmt::format("follow({});", js_string(unreachable))));
    EXPECT_TRUE(recorder->wait_for_url(unreachable, step_deadline)) << program().output_text();
    ASSERT_NO_FATAL_FAILURE(expect_page_stayed());
}

TEST_F(NavigationTest, ABlankTargetOfTheApplicationLoadsInTheMainWindow) {
    ASSERT_NO_FATAL_FAILURE(on_click("follow(\"/company-platform/blank-target\", \"_blank\");"));
    auto loaded = wait_for_load();
    ASSERT_TRUE(loaded) << program().output_text();
    EXPECT_EQ(loaded->value("href", ""), app().url("/company-platform/blank-target"));
    // Still the one window of the program, and nothing went to the browser.
    EXPECT_TRUE(x11->is_viewable(window));
    EXPECT_EQ(x11->find_window("vexa"), window);
    EXPECT_TRUE(recorder->urls().empty());
}

TEST_F(NavigationTest, AVexaLinkInThePageIsRoutedAsADeepLink) {
    app().clear_logs();
    ASSERT_TRUE(run_step("follow(\"vexa://open\");"));
    auto loaded = wait_for_load();
    ASSERT_TRUE(loaded) << program().output_text();
    EXPECT_EQ(loaded->value("href", ""), app().app_url());

    ASSERT_TRUE(run_step("follow(\"vexa://elsewhere\");"));
    EXPECT_TRUE(program().wait_for_line("ignoring deep link vexa://elsewhere", step_deadline));
    EXPECT_TRUE(recorder->urls().empty());
}

TEST_F(NavigationTest, BlobAndBlankDocumentsLoadInTheMainWindow) {
    // The blob document reports with a plain POST of its own: no preflight needed.
    const std::string blob_page = fmt::format(
        "<script>fetch({}, {{method: 'POST', body: JSON.stringify({{event: 'blob-doc', doc: "
        "'blob', "
        "href: location.href}})}});</script>",
        js_string(app().url("/__report")));
    ASSERT_TRUE(run_step(
        fmt::format("location.href = URL.createObjectURL(new Blob([{}], {{type: 'text/html'}}));",
                    js_string(blob_page))));
    auto loaded = wait_for_load("blob-doc");
    ASSERT_TRUE(loaded) << program().output_text();
    EXPECT_TRUE(loaded->value("href", "").starts_with("blob:" + app().origin() + "/"))
        << loaded->dump();

    // Back to the application, then to about:blank, which runs no script: the window leaving the
    // page shows that it loaded.
    app().clear_logs();
    auto back = session->second_launch({"vexa://open"});
    ASSERT_TRUE(back) << back.error().text();
    auto again = wait_for_load();
    ASSERT_TRUE(again) << program().output_text();
    doc = again->value("doc", "");
    ASSERT_TRUE(run_step("location.href = 'about:blank';"));
    EXPECT_TRUE(wait_for_departure()) << program().output_text();
    EXPECT_TRUE(recorder->urls().empty());
}

}  // namespace
}  // namespace vexa::testing
