/*
 * Builds the tray menu as a flat list of entries and maps a clicked item's id back to the action
 * it asks for. tray_menu_entries lays out fixed items between separators, adds the new-decision
 * item only when it is shown, and takes the update item's text from update_item_label.
 * tray_action_for matches the same id strings, so an id changed in one function must change in the
 * other too.
 */
#include "src/logic/tray_menu_model.hpp"

namespace vexa {
namespace {

constexpr std::string_view kPlaceholder = "{version}";

TrayMenuEntry item(std::string id, std::string label) {
    return {TrayMenuEntry::Kind::Item, std::move(id), std::move(label)};
}

TrayMenuEntry separator() {
    return {TrayMenuEntry::Kind::Separator, {}, {}};
}

// Scans left to right and resumes after each match, so text that was put in is never searched
// again; for example "v{version} ({version})" with "2" gives "v2 (2)".
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        out.append(text.substr(start, at - start)).append(to);
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

}  // namespace

std::string update_item_label(const TrayLabels& labels, const std::optional<std::string>& pending) {
    // Only a missing value takes the check label; a pending string that is present but empty still
    // takes the restart label.
    if (!pending) return labels.checkUpdates;
    return replace_all(labels.restartToUpdate, kPlaceholder, *pending);
}

std::vector<TrayMenuEntry> tray_menu_entries(const TrayLabels& labels, DecisionsItem decisions,
                                             const std::optional<std::string>& pending) {
    std::vector<TrayMenuEntry> entries;
    entries.push_back(item("open", labels.open));
    entries.push_back(separator());
    entries.push_back(item("new_chat", labels.newChat));
    if (decisions == DecisionsItem::Shown)
        entries.push_back(item("new_decision", labels.newDecision));
    entries.push_back(separator());
    // The update item always keeps the id "update" whichever label it shows, so a click maps to
    // UpdateItem either way.
    entries.push_back(item("update", update_item_label(labels, pending)));
    entries.push_back(separator());
    entries.push_back(item("quit", labels.quit));
    return entries;
}

TrayAction tray_action_for(std::string_view id) {
    if (id == "open") return TrayAction::Raise;
    if (id == "new_chat") return TrayAction::OpenChat;
    if (id == "new_decision") return TrayAction::OpenNewDecision;
    if (id == "update") return TrayAction::UpdateItem;
    if (id == "quit") return TrayAction::Quit;
    // Any other id, including the empty id of a separator, gives None.
    return TrayAction::None;
}

}  // namespace vexa
