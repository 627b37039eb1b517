// The tray menu as the desktop reads and clicks it over dbusmenu: the page's request for the
// decisions item adds it after "New Chat", and the two in-app items load their fixed routes.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/desktop_session.hpp"

namespace vexa::testing {
namespace {

using namespace std::chrono_literals;

// The program is started only after the route is set, so its first page load already runs the
// script that asks for the decisions item. The script passes 1 rather than true as the flag to the
// page-facing setTrayMenu, and the test expects the call to resolve and the item to appear.
TEST(TrayMenuTest, DecisionsItemAppearsAndTheInAppItemsLoadTheirRoutes) {
    SessionOptions options;
    options.start_program = false;
    auto started = DesktopSession::start(options);
    ASSERT_TRUE(started) << started.error().text();
    auto& session = **started;
    session.app().set_route(std::string(fixture_app_path),
                            Route{200, "text/html; charset=utf-8", fixture_page("tray", R"js(
window.vexaDesktop.setTrayMenu({}, 1).then(
  function (v) { report({kind: "tray", ok: true, value: v}); },
  function (e) { report({kind: "tray", ok: false, error: String(e)}); });
)js")});
    ASSERT_TRUE(session.launch());
    // The page reports a "tray" outcome once its setTrayMenu call settles, so waiting for it also
    // waits for the page to load.
    auto set = session.app().wait_for_report(
        [](const nlohmann::json& r) { return r.value("kind", "") == "tray"; },
        DesktopSession::kPageDeadline);
    ASSERT_TRUE(set) << session.program().output_text();
    EXPECT_TRUE(set->value("ok", false)) << set->dump();

    auto menu = session.tray_menu();
    ASSERT_TRUE(menu) << menu.error().text() << "\n" << session.program().output_text();
    // Eight entries are the seven default ones plus "New Decision". Waiting for that count, rather
    // than reading once, tolerates the menu being published a moment after the call is answered.
    auto layout = (*menu)->wait_for_layout(
        [](const std::vector<DbusMenuEntry>& entries) { return entries.size() == 8; },
        deadline_in(10s));
    ASSERT_TRUE(layout) << layout.error().text();
    EXPECT_EQ(labels_of(*layout),
              (std::vector<std::string>{"Open vexa", "-", "New Chat", "New Decision", "-",
                                        "Check for Updates…", "-", "Quit vexa"}));

    const std::vector<std::pair<std::string, std::string>> routes = {
        {"New Chat", "/company-platform/chat"},
        {"New Decision", "/company-platform/decisions/new"}};
    for (const auto& [label, path] : routes) {
        SCOPED_TRACE(label);
        // Ids come from the layout read above; -1 means the label was not in it.
        int id = -1;
        for (const auto& e : *layout)
            if (e.label == label) id = e.id;
        ASSERT_NE(id, -1);
        ASSERT_TRUE((*menu)->click(id, deadline_in(10s)));
        // A GET for the route shows that the click reached the program. The report whose href is
        // that URL and which has the bridge shows that the main window itself now shows it.
        auto loaded = session.app().wait_for_request(
            [&](const RequestRecord& r) { return r.method == "GET" && r.path == path; }, 20s);
        EXPECT_TRUE(loaded) << session.program().output_text();
        auto shown = session.app().wait_for_report(
            [&](const nlohmann::json& r) {
                return r.value("href", "") == session.app().url(path) &&
                       r.value("hasBridge", false);
            },
            20s);
        EXPECT_TRUE(shown) << "the main window never showed " << path;
    }
}

}  // namespace
}  // namespace vexa::testing
