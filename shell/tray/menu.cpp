/*
 * Checks tray menu entries before any GTK widget is built, reporting problems as error values.
 * menu_item runs check_item on each new item, and separator always succeeds. menu_from_entries
 * stops at the first failed entry and then runs validate over the assembled menu. validate uses
 * the same check_item as the builders and also refuses repeated ids, so a hand-assembled Menu is
 * held to the same rules.
 */
#include "shell/tray/menu.hpp"

#include <gtk/gtk.h>

#include <set>

namespace shell::tray {

namespace {

bool is_utf8(const std::string& s) {
    // Passing the explicit length makes a string with an embedded NUL byte fail, rather than being
    // checked only up to that NUL.
    return g_utf8_validate(s.data(), std::ssize(s), nullptr);
}

Result<> check_item(const MenuItem& item) {
    if (item.id.empty()) return fail("menu item id is empty");
    if (!is_utf8(item.id)) return fail("menu item id is not valid UTF-8");
    if (!is_utf8(item.text))
        return failf("menu item {} has a text that is not valid UTF-8", item.id);
    if (item.accelerator) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(item.accelerator->c_str(), &key, &mods);
        // key starts at 0, and the parser leaves it 0 for a string it cannot read, so 0 marks a
        // failed parse.
        if (key == 0)
            return failf("menu item {} has an invalid accelerator: {}", item.id, *item.accelerator);
    }
    return {};
}

}  // namespace

Result<MenuEntry> menu_item(std::string id, std::string text, bool enabled,
                            std::optional<std::string> accelerator) {
    MenuItem item{std::move(id), std::move(text), enabled, std::move(accelerator)};
    auto ok = check_item(item);
    if (!ok) return fail(ok.error());
    return MenuEntry{std::move(item)};
}

Result<MenuEntry> separator() {
    return MenuEntry{Separator{}};
}

Result<> validate(const Menu& menu) {
    std::set<std::string> seen;
    for (const auto& entry : menu.entries) {
        const auto* item = std::get_if<MenuItem>(&entry);
        if (!item) continue;
        auto ok = check_item(*item);
        if (!ok) return ok;
        // set::insert reports false for an id already seen; with ids "open", "quit", "open" the
        // third item fails.
        if (!seen.insert(item->id).second) return failf("duplicate menu item id: {}", item->id);
    }
    return {};
}

Result<Menu> menu_from_entries(std::vector<Result<MenuEntry>> entries) {
    Menu menu;
    menu.entries.reserve(entries.size());
    for (auto& entry : entries) {
        // Later entries are not looked at, so only the first failure's text comes back.
        if (!entry) return fail(entry.error());
        menu.entries.push_back(std::move(*entry));
    }
    // Items were checked one by one already; this pass is what catches duplicate ids across
    // entries.
    auto ok = validate(menu);
    if (!ok) return fail(ok.error());
    return menu;
}

}  // namespace shell::tray
