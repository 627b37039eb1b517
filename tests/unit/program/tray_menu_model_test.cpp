#include "src/logic/tray_menu_model.hpp"

#include <gtest/gtest.h>

namespace vexa {
namespace {

// One line per entry: "id=label", or "-" for a separator.
std::vector<std::string> rows(const std::vector<TrayMenuEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.kind == TrayMenuEntry::Kind::Separator ? "-" : e.id + "=" + e.label);
    return out;
}

TEST(TrayMenuModel, Entries) {
    const TrayLabels d = default_tray_labels();
    struct Case {
        const char* name;
        DecisionsItem decisions;
        std::optional<std::string> pending;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"defaults, no decisions, nothing pending",
         DecisionsItem::Hidden,
         std::nullopt,
         {"open=Open vexa", "-", "new_chat=New Chat", "-", "update=Check for Updates\u2026", "-",
          "quit=Quit vexa"}},
        {"decisions shown, 2.0.0 pending",
         DecisionsItem::Shown,
         "2.0.0",
         {"open=Open vexa", "-", "new_chat=New Chat", "new_decision=New Decision", "-",
          "update=Restart to Update to 2.0.0", "-", "quit=Quit vexa"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rows(tray_menu_entries(d, c.decisions, c.pending)), c.rows) << c.name;
}

TEST(TrayMenuModel, UpdateLabel) {
    struct Case {
        const char* name;
        std::string restart;
        std::optional<std::string> pending;
        std::string label;
    };
    const Case cases[] = {
        {"nothing pending uses the check label", "R {version}", std::nullopt, "Check"},
        {"placeholder twice", "{version} or {version}", "1.0.0", "1.0.0 or 1.0.0"},
        {"no placeholder unchanged", "Restart now", "1.0.0", "Restart now"},
        {"non-overlapping, left to right", "{{version}version}", "V", "{Vversion}"},
        {"version holding the placeholder is not replaced again", "{version}!", "{version}",
         "{version}!"},
    };
    for (const auto& c : cases) {
        TrayLabels labels = default_tray_labels();
        labels.checkUpdates = "Check";
        labels.restartToUpdate = c.restart;
        EXPECT_EQ(update_item_label(labels, c.pending), c.label) << c.name;
    }
}

TEST(TrayMenuModel, ActionsByExactId) {
    struct Case {
        const char* id;
        TrayAction action;
    };
    const Case cases[] = {
        {"open", TrayAction::Raise},
        {"new_chat", TrayAction::OpenChat},
        {"new_decision", TrayAction::OpenNewDecision},
        {"update", TrayAction::UpdateItem},
        {"quit", TrayAction::Quit},
        {"Quit", TrayAction::None},
        {"", TrayAction::None},
        {"newChat", TrayAction::None},
    };
    for (const auto& c : cases) EXPECT_EQ(tray_action_for(c.id), c.action) << c.id;
}

}  // namespace
}  // namespace vexa
