// The main window at start: the hosted application loads with the bridge, and the tray stands.

#include <gtest/gtest.h>

#include "tests/support/desktop_session.hpp"

namespace vexa::testing {
namespace {

using namespace std::chrono_literals;

TEST(MainWindowTest, HostedPageGetsTheBridgeAndTheTrayMenuStands) {
    auto session = DesktopSession::start();
    ASSERT_TRUE(session) << session.error().text();
    auto report = (*session)->wait_for_bridge_page();
    ASSERT_TRUE(report) << (*session)->program().output_text();
    EXPECT_NE(report->value("cookie", std::string()).find("vexa_desktop=1"), std::string::npos);

    auto menu = (*session)->tray_menu();
    ASSERT_TRUE(menu) << menu.error().text() << "\n" << (*session)->program().output_text();
    auto layout = (*menu)->wait_for_layout(
        [](const std::vector<DbusMenuEntry>& entries) { return entries.size() == 7; },
        deadline_in(10s));
    ASSERT_TRUE(layout);
    std::vector<std::string> labels;
    for (const auto& e : *layout) labels.push_back(e.type == "separator" ? "-" : e.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Open vexa", "-", "New Chat", "-",
                                                 "Check for Updates…", "-", "Quit vexa"}));
}

}  // namespace
}  // namespace vexa::testing
