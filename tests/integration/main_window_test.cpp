// The main window at start: the hosted application loads with the bridge, and the tray stands.

#include <gtest/gtest.h>

#include "tests/support/desktop_session.hpp"
#include "tests/support/x11_window.hpp"

namespace vexa::testing {
namespace {

using namespace std::chrono_literals;

// Starts the program, waits for the hosted page to report through the bridge, then reads the tray
// menu over its menu interface.
TEST(MainWindowTest, HostedPageGetsTheBridgeAndTheTrayMenuStands) {
    auto session = DesktopSession::start();
    ASSERT_TRUE(session) << session.error().text();
    auto report = (*session)->wait_for_bridge_page();
    ASSERT_TRUE(report) << (*session)->program().output_text();
    // The report's cookie defaults to an empty string, so a page that reported no cookie fails
    // this check as well.
    EXPECT_NE(report->value("cookie", std::string()).find("vexa_desktop=1"), std::string::npos);

    auto menu = (*session)->tray_menu();
    ASSERT_TRUE(menu) << menu.error().text() << "\n" << (*session)->program().output_text();
    // Polls the menu layout until the predicate holds or ten seconds pass; seven entries are the
    // four items plus three separators.
    auto layout = (*menu)->wait_for_layout(
        [](const std::vector<DbusMenuEntry>& entries) { return entries.size() == 7; },
        deadline_in(10s));
    ASSERT_TRUE(layout);
    std::vector<std::string> labels;
    // Separators become "-" so that the comparison below checks where the separators sit, not only
    // the item labels.
    for (const auto& e : *layout) labels.push_back(e.type == "separator" ? "-" : e.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Open vexa", "-", "New Chat", "-",
                                                "Check for Updates…", "-", "Quit vexa"}));
}

TEST(MainWindowTest, OneWindowTitledVexaWithItsDefaultInnerSize) {
    auto x11 = X11Session::open();
    ASSERT_TRUE(x11) << x11.error().text();
    auto session = DesktopSession::start();
    ASSERT_TRUE(session) << session.error().text();
    ASSERT_TRUE((*session)->wait_for_bridge_page()) << (*session)->program().output_text();

    // Looks for a top-level window titled "vexa" only after the bridge page has reported, for up
    // to 20 seconds.
    auto window = (*x11)->wait_for_window("vexa", 20s);
    ASSERT_TRUE(window) << "no top-level window titled vexa";
    EXPECT_TRUE((*x11)->wait_for_viewable(*window, true, 20s));
    // Waits until the window's size reaches 1280 by 820 or 20 seconds pass.
    auto size = (*x11)->wait_for_size(*window, X11Size{1280, 820}, 20s);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 1280);
    EXPECT_EQ(size->height, 820);
}

}  // namespace
}  // namespace vexa::testing
