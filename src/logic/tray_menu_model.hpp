#pragma once
// What the tray menu shows, and what a click on one of its items asks for.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/logic/tray_labels.hpp"

namespace vexa {

struct TrayMenuEntry {
    enum class Kind { Item, Separator };

    Kind kind;
    std::string id;     // empty for a separator
    std::string label;  // empty for a separator
};

enum class DecisionsItem { Hidden, Shown };

// Top to bottom: open, separator, new chat, [new decision], separator, update, separator, quit.
std::vector<TrayMenuEntry> tray_menu_entries(const TrayLabels& labels, DecisionsItem decisions,
                                             const std::optional<std::string>& pending);

// The restart label with every "{version}" replaced while an update waits, else the check label.
std::string update_item_label(const TrayLabels& labels, const std::optional<std::string>& pending);

enum class TrayAction { Raise, OpenChat, OpenNewDecision, UpdateItem, Quit, None };

// By exact, case-sensitive item id.
TrayAction tray_action_for(std::string_view id);

}  // namespace vexa
