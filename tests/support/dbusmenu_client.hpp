#pragma once
// Reads and clicks a tray item's menu over com.canonical.dbusmenu, as a desktop's tray would.
// Calls go out from a thread of its own; the caller's main context keeps running while it
// waits, so the menu may be served by the caller's own thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/support/error.hpp"
#include "tests/support/peer_thread.hpp"

namespace vexa::testing {

struct DbusMenuEntry {
    int id = 0;
    std::string type;  // "standard" or "separator"
    std::string label;
    bool enabled = true;
    bool visible = true;
};

class DbusmenuClient {
  public:
    // Reads the item's "Menu" property (org.kde.StatusNotifierItem) to find the menu.
    static shell::Result<std::unique_ptr<DbusmenuClient>> connect(const std::string& bus_name,
                                                                  const std::string& item_path,
                                                                  Deadline deadline);
    ~DbusmenuClient();

    const std::string& menu_path() const { return menu_path_; }

    // A text property of the item itself (org.kde.StatusNotifierItem), such as "IconName".
    shell::Result<std::string> item_property(const std::string& name, Deadline deadline);

    // GetLayout(0, -1, []): the top-level entries in order.
    shell::Result<std::vector<DbusMenuEntry>> layout(Deadline deadline);

    // Re-reads the layout until `matches` holds; the last error or mismatch otherwise.
    shell::Result<std::vector<DbusMenuEntry>> wait_for_layout(
        const std::function<bool(const std::vector<DbusMenuEntry>&)>& matches, Deadline deadline);

    // Event(id, "clicked", <int32 0>, timestamp).
    shell::Result<> click(int id, Deadline deadline);

    struct Peer;

  private:
    DbusmenuClient() = default;
    PeerThread thread_;
    std::unique_ptr<Peer> peer_;
    std::string bus_name_;
    std::string item_path_;
    std::string menu_path_;
};

// The entries' labels top to bottom, a separator written as "-".
std::vector<std::string> labels_of(const std::vector<DbusMenuEntry>& entries);

// The entries' dbusmenu ids; a rebuilt menu gives its items new ones.
std::vector<int> ids_of(const std::vector<DbusMenuEntry>& entries);

// Reads the layout once and clicks the top-level entry labelled `label`; both calls share the
// deadline.
shell::Result<> click_tray_item(DbusmenuClient& menu, std::string_view label, Deadline deadline);

}  // namespace vexa::testing
