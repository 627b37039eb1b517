#pragma once
// A StatusNotifierWatcher of our own on the session bus, standing in for the desktop's tray so
// that an AppIndicator registers its item. Runs on its own thread.

#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/support/error.hpp"
#include "tests/support/peer_thread.hpp"

namespace vexa::testing {

struct RegisteredItem {
    std::string bus_name;
    std::string object_path;
};

class SniWatcher {
  public:
    // Owns "org.kde.StatusNotifierWatcher" on a connection of its own, waiting in the bus's
    // queue while another peer holds it; fails when the deadline passes first or there is no
    // session bus. The caller's main context runs while it waits.
    static shell::Result<std::unique_ptr<SniWatcher>> start(Deadline deadline);
    ~SniWatcher();

    // Runs the caller's main context until an item has registered (from `bus_name`, when given)
    // or the deadline passes. With several, the latest.
    std::optional<RegisteredItem> wait_for_item(Deadline deadline,
                                                const std::string& bus_name = {});
    std::vector<RegisteredItem> items() const;

    struct Peer;

  private:
    SniWatcher() = default;
    PeerThread thread_;
    std::unique_ptr<Peer> peer_;
};

}  // namespace vexa::testing
