#pragma once
// Plain menu data for the tray: what the menu holds, apart from any toolkit. The builders check
// each entry so that a bad one surfaces as an error value before anything reaches GTK.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/support/error.hpp"

namespace shell::tray {

struct MenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
    std::optional<std::string> accelerator;
};

struct Separator {};

using MenuEntry = std::variant<MenuItem, Separator>;

struct Menu {
    std::vector<MenuEntry> entries;
};

// A plain text item. Fails on an empty id, text or id that is not UTF-8, or an accelerator that
// GTK cannot parse (for example "<Control>q" parses, "Ctrl+Q" does not).
Result<MenuEntry> menu_item(std::string id, std::string text, bool enabled = true,
                            std::optional<std::string> accelerator = std::nullopt);

Result<MenuEntry> separator();

// A menu holding the entries in the order given; the first failed entry makes the whole result
// that entry's error. Two items with the same id are refused: a click could not tell them apart.
Result<Menu> menu_from_entries(std::vector<Result<MenuEntry>> entries);

// Checks a menu assembled by hand the same way the builders do.
Result<> validate(const Menu& menu);

}  // namespace shell::tray
