// The fixture's default page in a real web view: its script reports what the page saw.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>

#include "tests/support/app_fixture.hpp"
#include "tests/support/wait.hpp"

namespace vexa::testing {
namespace {

using namespace std::chrono_literals;

TEST(FixturePageTest, DefaultPageReportsFromAWebView) {
    // gtk_init_check returns false when no display can be opened, so on a headless machine the
    // test is skipped instead of failing.
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    auto started = AppFixture::start(VEXA_TEST_APP_PORT);
    ASSERT_TRUE(started) << started.error().text();
    auto& fixture = **started;
    // A second page under the app path whose script reports its own kind and number, so its report
    // cannot be mistaken for the default page's.
    fixture.set_route("/company-platform/extra",
                      Route{200, "text/html; charset=utf-8",
                            fixture_page("extra", "report({kind: \"extra\", n: 2});")});

    // An offscreen window lets the web view be realized and load pages without showing anything on
    // screen.
    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), fixture.app_url().c_str());

    // Polls the fixture's stored reports until one satisfies pred or 30 seconds pass; the default
    // main context is handed to wait_until so the web view's work on it can go on during the wait.
    auto has_report = [&](auto pred) {
        return wait_until(
            [&] {
                for (const auto& r : fixture.reports())
                    if (pred(r)) return true;
                return false;
            },
            30s, g_main_context_default());
    };
    // The default page must report exactly the app URL, a cookie field and no bridge; the fallback
    // of true makes a missing hasBridge fail the check.
    EXPECT_TRUE(has_report([&](const nlohmann::json& r) {
        return r.value("href", "") == fixture.app_url() && r.value("hasBridge", true) == false &&
               r.contains("cookie");
    }));

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), fixture.url("/company-platform/extra").c_str());
    EXPECT_TRUE(has_report([](const nlohmann::json& r) {
        return r.value("kind", "") == "extra" && r.value("n", 0) == 2 &&
               r.value("href", "").ends_with("/company-platform/extra");
    }));
    gtk_widget_destroy(window);
}

}  // namespace
}  // namespace vexa::testing
