// The page's "set_tray_menu" command through the real program, read back from the tray's menu
// over dbusmenu: how labels are cleaned, the object and array forms, refusals, and when the
// menu is rebuilt.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/page_calls.hpp"

namespace vexa::testing {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kDefaultMenu = {"Open vexa",          "-", "New Chat", "-",
                                               "Check for Updates…", "-", "Quit vexa"};

class PageTrayMenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto started = start_driven_session();
        ASSERT_TRUE(started) << started.error().text();
        driven_ = std::move(*started);
        auto menu = driven_.session->tray_menu();
        ASSERT_TRUE(menu) << menu.error().text();
        menu_ = std::move(*menu);
        ASSERT_TRUE(wait_for_labels(kDefaultMenu));
    }

    PageOutcome set_tray_menu(const std::string& labels_js, bool decisions) {
        return driven_.call("window.vexaDesktop.setTrayMenu(" + labels_js + ", " +
                            (decisions ? "true" : "false") + ")");
    }

    // The menu is rebuilt before the page's call is answered; waiting still tolerates a
    // dbusmenu server that publishes it a moment later.
    shell::Result<std::vector<DbusMenuEntry>> wait_for_labels(
        const std::vector<std::string>& labels) {
        return menu_->wait_for_layout(
            [&](const std::vector<DbusMenuEntry>& entries) { return labels_of(entries) == labels; },
            deadline_in(10s));
    }

    std::vector<DbusMenuEntry> layout_now() {
        auto layout = menu_->layout(deadline_in(10s));
        EXPECT_TRUE(layout) << layout.error().text();
        return layout ? *layout : std::vector<DbusMenuEntry>{};
    }

    DrivenSession driven_;
    std::unique_ptr<DbusmenuClient> menu_;
};

TEST_F(PageTrayMenuTest, LabelsAreCleanedBeforeTheyAreShown) {
    struct Case {
        std::string label_js, shown;
    };
    // Each case shows something other than the one before, so a stale menu cannot pass.
    const std::vector<Case> cases = {
        {"'  Word\\n  '", "Word"},
        {"' \\t\\n \\t'", "Open vexa"},
        {"'   ' + 'L'.repeat(60)", std::string(57, 'L')},
        {"''", "Open vexa"},
        {"'A\\u0085B\\u009bC'", "ABC"},
        {"'\\u00a0Non\\u00a0break\\u00a0'", "Non\u00a0break"},
        {"'\\u3000\\u2003'", "Open vexa"},
        {"'\\u{1F600}'.repeat(61)",
         [] {
             std::string s;
             for (int i = 0; i < 60; ++i) s += "\U0001F600";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label_js);
        auto outcome = set_tray_menu("{open: " + c.label_js + "}", false);
        EXPECT_TRUE(outcome.ok && outcome.value.is_null()) << outcome.describe();
        auto expected = kDefaultMenu;
        expected[0] = c.shown;
        EXPECT_TRUE(wait_for_labels(expected)) << labels_of(layout_now())[0];
    }
}

TEST_F(PageTrayMenuTest, ArrayAndObjectFormsAndTheirRefusals) {
    auto two = set_tray_menu("['One', 'Two']", false);
    EXPECT_TRUE(two.ok && two.value.is_null()) << two.describe();
    const std::vector<std::string> one_two = {"One", "-",        "Two", "-", "Check for Updates…",
                                              "-",   "Quit vexa"};
    auto set = wait_for_labels(one_two);
    ASSERT_TRUE(set);
    const auto ids = ids_of(*set);

    struct Refused {
        std::string call, error;
    };
    const std::string invoke = "window.__SHELL_INVOKE__.invoke('set_tray_menu', ";
    const std::string prefix = "invalid args `labels` for command `set_tray_menu`: ";
    const std::vector<Refused> refused = {
        {"window.vexaDesktop.setTrayMenu(['1', '2', '3', '4', '5', '6', '7'], true)",
         prefix + "invalid length 7, expected fewer elements in array"},
        {"window.vexaDesktop.setTrayMenu({open: 'Changed', quit: null}, true)",
         prefix + "invalid type: null, expected a string"},
        {"window.vexaDesktop.setTrayMenu(['Changed', 5], true)",
         prefix + "invalid type: integer `5`, expected a string"},
        {"window.vexaDesktop.setTrayMenu(null, true)",
         prefix + "invalid type: null, expected struct TrayLabels"},
        {"window.vexaDesktop.setTrayMenu('Changed', true)",
         prefix + "invalid type: string \"Changed\", expected struct TrayLabels"},
        {"window.vexaDesktop.setTrayMenu(undefined, true)",
         prefix + "command set_tray_menu missing required key labels"},
        {invoke + "{labels: {open: 'Changed'}, decisions: 1})",
         "invalid args `decisions` for command `set_tray_menu`: invalid type: integer `1`, "
         "expected a boolean"},
    };
    for (const auto& r : refused) {
        auto outcome = driven_.call(r.call);
        EXPECT_FALSE(outcome.ok) << r.call << ": " << outcome.describe();
        EXPECT_EQ(outcome.value, r.error) << r.call;
    }
    // Refused calls stored nothing and rebuilt nothing: the same entries, labels and flag.
    auto after = layout_now();
    EXPECT_EQ(labels_of(after), one_two);
    EXPECT_EQ(ids_of(after), ids);

    auto object = set_tray_menu("{quit: 'Leave', open: 'Front', Open: 'no', bogus: 1}", false);
    EXPECT_TRUE(object.ok && object.value.is_null()) << object.describe();
    EXPECT_TRUE(
        wait_for_labels({"Front", "-", "New Chat", "-", "Check for Updates…", "-", "Leave"}));

    auto empty = set_tray_menu("[]", false);
    EXPECT_TRUE(empty.ok && empty.value.is_null()) << empty.describe();
    EXPECT_TRUE(wait_for_labels(kDefaultMenu));
}

TEST_F(PageTrayMenuTest, TheMenuIsRebuiltOnlyWhenSomethingChanged) {
    const std::string labels = "{open: 'Same', newDecision: 'Decide'}";
    ASSERT_TRUE(set_tray_menu(labels, false).ok);
    auto first =
        wait_for_labels({"Same", "-", "New Chat", "-", "Check for Updates…", "-", "Quit vexa"});
    ASSERT_TRUE(first);

    // The same labels (after cleaning) and the same flag: the menu keeps its entries. A later
    // round trip through the program lets any rebuild land before the menu is read again.
    auto same = set_tray_menu("{open: '  Same  ', newDecision: 'Decide'}", false);
    EXPECT_TRUE(same.ok && same.value.is_null()) << same.describe();
    ASSERT_TRUE(driven_.call("window.vexaDesktop.updateReady()").ok);
    EXPECT_EQ(ids_of(layout_now()), ids_of(*first));

    // Only the flag: a new menu with the decision item.
    ASSERT_TRUE(set_tray_menu(labels, true).ok);
    auto with_decisions = wait_for_labels(
        {"Same", "-", "New Chat", "Decide", "-", "Check for Updates…", "-", "Quit vexa"});
    ASSERT_TRUE(with_decisions);

    // Only one label: a new menu whose every entry is new.
    ASSERT_TRUE(set_tray_menu("{open: 'Same', newDecision: 'Decide', quit: 'Bye'}", true).ok);
    auto relabelled =
        wait_for_labels({"Same", "-", "New Chat", "Decide", "-", "Check for Updates…", "-", "Bye"});
    ASSERT_TRUE(relabelled);
    EXPECT_NE(relabelled->front().id, with_decisions->front().id);
    EXPECT_NE(with_decisions->front().id, first->front().id);
}

}  // namespace
}  // namespace vexa::testing
