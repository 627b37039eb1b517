/*
 * Tests tray menu construction. menu_item checks id, text and accelerator and reports the first
 * problem as an error naming the item. menu_from_entries keeps entries, separators included, in
 * the order given, and fails with the first failed entry or with a repeated id.
 */
#include "shell/tray/menu.hpp"

#include <gtest/gtest.h>

namespace shell::tray {
namespace {

TEST(MenuItem, RefusesWhatNoTrayCouldShowOrReport) {
    struct Case {
        const char* name;
        Result<MenuEntry> entry;
        const char* error;
    };
    // Each entry is a Result that is already built, so these errors come from menu_item alone.
    // Once the id is valid, the message names the item by it.
    Case cases[] = {
        {"empty id", menu_item("", "Open"), "menu item id is empty"},
        {"id not UTF-8", menu_item("\xff", "Open"), "menu item id is not valid UTF-8"},
        {"text not UTF-8", menu_item("open", "Op\xc3"),
         "menu item open has a text that is not valid UTF-8"},
        {"bad accelerator", menu_item("quit", "Quit", true, "Ctrl+Q+"),
         "menu item quit has an invalid accelerator: Ctrl+Q+"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.entry) << c.name;
        EXPECT_EQ(c.entry.error().text(), c.error) << c.name;
    }
}

TEST(MenuItem, KeepsWhatItIsGiven) {
    // The underscore in the label and the accelerator string are stored unchanged, with no
    // interpretation at this level.
    auto entry = menu_item("quit", "Quit _now", false, "<Control>q");
    ASSERT_TRUE(entry) << entry.error().text();
    const auto& item = std::get<MenuItem>(*entry);
    EXPECT_EQ(item.id, "quit");
    EXPECT_EQ(item.text, "Quit _now");
    EXPECT_FALSE(item.enabled);
    EXPECT_EQ(item.accelerator, "<Control>q");
    // An empty label is accepted; only the id must be non-empty.
    EXPECT_TRUE(menu_item("blank", ""));
}

TEST(MenuFromEntries, KeepsTheOrderGiven) {
    auto menu = menu_from_entries({menu_item("open", "Open"), separator(),
                                   menu_item("new_chat", "New Chat"), separator(),
                                   menu_item("quit", "Quit")});
    ASSERT_TRUE(menu) << menu.error().text();
    ASSERT_EQ(menu->entries.size(), 5u);
    EXPECT_EQ(std::get<MenuItem>(menu->entries[0]).id, "open");
    EXPECT_TRUE(std::holds_alternative<Separator>(menu->entries[1]));
    EXPECT_EQ(std::get<MenuItem>(menu->entries[2]).id, "new_chat");
    EXPECT_TRUE(std::holds_alternative<Separator>(menu->entries[3]));
    EXPECT_EQ(std::get<MenuItem>(menu->entries[4]).id, "quit");
}

TEST(MenuFromEntries, FailsWithTheFirstFailedEntry) {
    // Both the empty id and the invalid id fail, but only the earlier error is reported.
    auto menu = menu_from_entries(
        {menu_item("open", "Open"), menu_item("", "Nameless"), menu_item("\xff", "Broken")});
    ASSERT_FALSE(menu);
    EXPECT_EQ(menu.error().text(), "menu item id is empty");
}

TEST(MenuFromEntries, RefusesTwoItemsWithOneId) {
    // Ids must be unique across the menu, even when each item is valid on its own.
    auto menu = menu_from_entries({menu_item("open", "Open"), menu_item("open", "Again")});
    ASSERT_FALSE(menu);
    EXPECT_EQ(menu.error().text(), "duplicate menu item id: open");
}

}  // namespace
}  // namespace shell::tray
