// Clicking a desktop notification: the notification server reports its default action, the
// hidden main window comes back and, when the notification carried an in-app path, loads it.
// Without a usable path, or for any other action, nothing is loaded: shown by the next load the
// fixture sees, which the tray's "New Chat" causes afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/desktop_test.hpp"
#include "tests/support/wait.hpp"

namespace vexa::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto x_deadline = 20s;
constexpr std::string_view chat_route = "/company-platform/chat";

// Each notification is titled by the case it stands for. The page waits until the test has
// said go (by serving go_path) and the window has lost the focus, so that every one is shown.
constexpr std::string_view go_path = "/__go";
constexpr std::string_view notifying_page = R"js(
(async function () {
  var d = window.vexaDesktop;
  report({kind: "waiting"});
  for (;;) {
    var go = await fetch("/__go", {cache: "no-store"}).then(function (r) { return r.ok; },
                                                            function () { return false; });
    if (go && !document.hasFocus()) break;
    await new Promise(function (done) { setTimeout(done, 50); });
  }
  var calls = [
    ["chat", "", "/company-platform/chat"],
    ["no path", ""],
    ["network path", "", "//evil.example/x"],
    ["backslash", "", "/company-platform\\backslash"],
    ["too long", "", "/company-platform/" + "a".repeat(500)],
    ["string object", "", new String("/company-platform/string-object")],
    ["other action", "", "/company-platform/other-action"]
  ];
  for (var i = 0; i < calls.length; ++i) await d.notify.apply(d, calls[i]);
  report({kind: "notified"});
})();
)js";

bool is_page_load(const RequestRecord& r) {
    return r.method == "GET" && r.path.starts_with(fixture_app_path);
}

class NotificationTapTest : public DesktopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open());
        serve_page(fixture_page("notify", std::string(notifying_page)));
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_TRUE(session->app().wait_for_report(
            [](const nlohmann::json& r) { return r.value("kind", "") == "waiting"; },
            DesktopSession::kPageDeadline))
            << output();
        // Without a window manager the focus follows the pointer, which rests on the window.
        ASSERT_TRUE(x11->clear_focus());
        session->app().set_route(std::string(go_path), Route{200, "text/plain", "go"});
        ASSERT_TRUE(session->app().wait_for_report(
            [](const nlohmann::json& r) { return r.value("kind", "") == "notified"; },
            DesktopSession::kPageDeadline))
            << output();
        NotificationServer& server = *session->notifications();
        ASSERT_TRUE(server.wait_for_notifications(7, 10s)) << output();
        for (const auto& n : server.notifications()) ids[n.summary] = n.id;
        ASSERT_EQ(ids.size(), 7u);

        ASSERT_NO_FATAL_FAILURE(find_window(x_deadline));
        auto tray = session->tray_menu();
        ASSERT_TRUE(tray) << tray.error().text();
        menu = std::move(*tray);
    }

    void hide_window() {
        ASSERT_TRUE(x11->wait_for_viewable(window, true, x_deadline));
        ASSERT_TRUE(x11->request_close(window));
        ASSERT_TRUE(x11->wait_for_viewable(window, false, x_deadline)) << output();
    }

    void tap(const std::string& title, std::string_view key = "default") {
        ASSERT_TRUE(ids.contains(title)) << title;
        session->notifications()->emit_action_invoked(ids[title], key);
    }

    // Page loads the fixture saw from request number `from` on.
    std::vector<std::string> loads_since(size_t from) {
        auto requests = session->app().requests();
        std::vector<std::string> paths;
        for (size_t i = from; i < requests.size(); ++i)
            if (is_page_load(requests[i])) paths.push_back(requests[i].path);
        return paths;
    }

    // After a tap that must load nothing: the tray's "New Chat" loads the chat route, and that is
    // the only load since `from`.
    void expect_no_load_since(size_t from) {
        ASSERT_TRUE(click_tray_item(*menu, "New Chat", deadline_in(20s)));
        bool loaded = wait_until(
            [&] {
                auto loads = loads_since(from);
                return !loads.empty() && loads.back() == chat_route;
            },
            20s);
        EXPECT_TRUE(loaded) << output();
        EXPECT_EQ(loads_since(from), std::vector<std::string>{std::string(chat_route)});
    }

    std::unique_ptr<DbusmenuClient> menu;
    std::map<std::string, uint32_t> ids;
};

TEST_F(NotificationTapTest, TapWithAPathShowsTheWindowAndLoadsThePath) {
    ASSERT_NO_FATAL_FAILURE(hide_window());
    size_t from = session->app().requests().size();
    tap("chat");
    EXPECT_TRUE(x11->wait_for_viewable(window, true, x_deadline)) << output();
    auto loaded = session->app().wait_for_request(
        [](const RequestRecord& r) { return r.method == "GET" && r.path == chat_route; }, 20s);
    ASSERT_TRUE(loaded) << output();
    EXPECT_EQ(loads_since(from), std::vector<std::string>{std::string(chat_route)});
}

TEST_F(NotificationTapTest, TapWithoutAUsablePathOnlyShowsTheWindow) {
    for (const std::string title :
         {"no path", "network path", "backslash", "too long", "string object"}) {
        SCOPED_TRACE(title);
        ASSERT_NO_FATAL_FAILURE(hide_window());
        size_t from = session->app().requests().size();
        tap(title);
        EXPECT_TRUE(x11->wait_for_viewable(window, true, x_deadline)) << output();
        expect_no_load_since(from);
    }
}

TEST_F(NotificationTapTest, OtherActionKeysDoNothing) {
    ASSERT_NO_FATAL_FAILURE(hide_window());
    size_t from = session->app().requests().size();
    tap("other action", "reply");
    tap("other action", "");
    // Taps are handled in the order they come: once this one has shown the window, the two
    // before it have been handled too.
    tap("no path");
    EXPECT_TRUE(x11->wait_for_viewable(window, true, x_deadline)) << output();
    expect_no_load_since(from);
}

}  // namespace
}  // namespace vexa::testing
