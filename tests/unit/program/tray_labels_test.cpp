#include "src/logic/tray_labels.hpp"

#include <gtest/gtest.h>

#include "src/logic/shell_state.hpp"
#include "src/logic/tray_menu_model.hpp"

namespace vexa {
namespace {

using nlohmann::json;

std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(TrayLabels, Defaults) {
    const TrayLabels d = default_tray_labels();
    EXPECT_EQ(d.open, "Open vexa");
    EXPECT_EQ(d.newChat, "New Chat");
    EXPECT_EQ(d.newDecision, "New Decision");
    EXPECT_EQ(d.checkUpdates, "Check for Updates\xE2\x80\xA6");
    EXPECT_EQ(d.checkUpdates.size(), 20u);
    EXPECT_EQ(d.restartToUpdate, "Restart to Update to {version}");
    EXPECT_EQ(d.quit, "Quit vexa");
}

TEST(TrayLabels, SanitizeDropsControlsCutsThenTrims) {
    struct Case {
        const char* name;
        std::string in, out;
    };
    const std::string fallback = "Fallback";
    const Case cases[] = {
        {"blanks and line feed around a word", "  word\n  ", "word"},
        {"only blanks", " \t\n \r ", fallback},
        {"empty", "", fallback},
        {"cut before trim", "   " + repeat("a", 60), repeat("a", 57)},
        {"C1 controls dropped",
         "a\xC2\x85"
         "b\xC2\x9B"
         "c",
         "abc"},
        {"DEL and NUL dropped", std::string("a\x7F\0b", 4), "ab"},
        {"no-break space kept inside",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b"},
        {"no-break space trimmed at ends",
         "\xC2\xA0"
         "ab\xC2\xA0",
         "ab"},
        {"ideographic and line separator trimmed", "\xE3\x80\x80x\xE2\x80\xA8", "x"},
        {"controls do not count toward 60", repeat("\x01", 10) + repeat("b", 61), repeat("b", 60)},
        {"60 multi-byte characters kept", repeat("\xE2\x80\xA6", 61), repeat("\xE2\x80\xA6", 60)},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_tray_label(c.in, fallback), c.out) << c.name;
}

TEST(TrayLabels, LongRestartLabelLosesPlaceholderBeyondSixty) {
    TrayLabels labels = default_tray_labels();
    labels.restartToUpdate = repeat("x", 52) + "{version}";  // 61 characters
    const TrayLabels cleaned = clean_tray_labels(labels);
    EXPECT_EQ(cleaned.restartToUpdate, repeat("x", 52) + "{version");
    EXPECT_EQ(update_item_label(cleaned, std::string("2.0.0")), repeat("x", 52) + "{version");
}

TEST(TrayLabels, CleanUsesEachFieldsOwnDefault) {
    const TrayLabels blank{"", " ", "\n", "\t", "", "\x01"};
    EXPECT_EQ(clean_tray_labels(blank), default_tray_labels());
}

TEST(TrayLabels, DecodeAcceptedShapes) {
    const TrayLabels d = default_tray_labels();
    TrayLabels members = d;
    members.open = "O";
    members.quit = "Q";
    TrayLabels two = d;
    two.open = "A";
    two.newChat = "B";
    struct Case {
        const char* name;
        json in;
        TrayLabels out;
    };
    const Case cases[] = {
        {"empty object", json::object(), d},
        {"empty array", json::array(), d},
        {"members, unknown ignored, missing default",
         {{"open", "O"}, {"quit", "Q"}, {"Open", 5}, {"extra", nullptr}},
         members},
        {"array of two", json::array({"A", "B"}), two},
        {"array of six", json::array({"1", "2", "3", "4", "5", "6"}),
         TrayLabels{"1", "2", "3", "4", "5", "6"}},
        {"empty strings pass decoding",
         {{"open", ""}},
         TrayLabels{"", d.newChat, d.newDecision, d.checkUpdates, d.restartToUpdate, d.quit}},
    };
    for (const auto& c : cases) {
        auto r = decode_tray_labels(c.in);
        ASSERT_TRUE(r) << c.name << ": " << r.error().text();
        EXPECT_EQ(*r, c.out) << c.name;
    }
}

TEST(TrayLabels, DecodeRefusals) {
    struct Case {
        const char* name;
        json in;
        std::string error;
    };
    const Case cases[] = {
        {"null", nullptr, "invalid type: null, expected struct TrayLabels"},
        {"boolean", true, "invalid type: boolean `true`, expected struct TrayLabels"},
        {"number", 5, "invalid type: integer `5`, expected struct TrayLabels"},
        {"string", "x", "invalid type: string \"x\", expected struct TrayLabels"},
        // Described as the page commands' other arguments are.
        {"whole float", 2.0, "invalid type: floating point `2.0`, expected struct TrayLabels"},
        {"string with a control character", "a\x01",
         "invalid type: string \"a\\u{1}\", expected struct TrayLabels"},
        {"array of seven", json::array({"1", "2", "3", "4", "5", "6", "7"}),
         "invalid length 7, expected fewer elements in array"},
        {"null member",
         {{"open", "O"}, {"quit", nullptr}},
         "invalid type: null, expected a string"},
        {"number member", {{"newChat", 3}}, "invalid type: integer `3`, expected a string"},
        {"boolean element", json::array({"a", false}),
         "invalid type: boolean `false`, expected a string"},
    };
    for (const auto& c : cases) {
        auto r = decode_tray_labels(c.in);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().text(), c.error) << c.name;
    }
}

TEST(TrayLabels, StoreReportsWhetherTheMenuMustBeRebuilt) {
    TrayLabels one_label = default_tray_labels();
    one_label.newChat = "Chat";
    struct Case {
        const char* name;
        TrayLabels labels;
        bool decisions;
        bool rebuild;
    };
    const Case cases[] = {
        {"same labels, same flag", default_tray_labels(), false, false},
        {"only the flag", default_tray_labels(), true, true},
        {"one label", one_label, false, true},
        {"one label and the flag", one_label, true, true},
    };
    for (const auto& c : cases) {
        TrayState state;
        EXPECT_EQ(store_tray_labels(state, c.labels, c.decisions), c.rebuild) << c.name;
        EXPECT_EQ(state.current_labels(), c.labels) << c.name;
        EXPECT_EQ(state.decisions.load(), c.decisions) << c.name;
    }
}

TEST(TrayLabels, StoreTwiceIsUnchangedTheSecondTime) {
    TrayState state;
    TrayLabels labels = default_tray_labels();
    labels.quit = "Leave";
    EXPECT_TRUE(store_tray_labels(state, labels, true));
    EXPECT_FALSE(store_tray_labels(state, labels, true));
    EXPECT_TRUE(store_tray_labels(state, labels, false));
}

TEST(ShellState, StartValuesAndNames) {
    Updates updates;
    EXPECT_FALSE(updates.pending());
    EXPECT_FALSE(updates.checking.load());
    EXPECT_FALSE(updates.report_next.load());
    TrayState tray;
    EXPECT_EQ(tray.current_labels(), default_tray_labels());
    EXPECT_FALSE(tray.decisions.load());
    EXPECT_EQ(TrayState::kStateName, "vexa_desktop_lib::TrayState");
    EXPECT_EQ(Updates::kStateName, "vexa_desktop_lib::Updates");
    EXPECT_EQ(AppUrl::kStateName, "vexa_desktop_lib::AppUrl");
}

}  // namespace
}  // namespace vexa
