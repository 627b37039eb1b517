#pragma once
// A Menu realised as a GtkMenu. The object owns the widgets' activation handlers and undoes them
// when it goes, so a replaced menu can never call back into a tray icon that moved on.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/core/gobject_ptr.hpp"
#include "shell/core/signal_connection.hpp"
#include "shell/tray/menu.hpp"

namespace shell::tray {

using MenuItemHandler = std::function<void(const std::string& item_id)>;

class GtkTrayMenu {
  public:
    // `on_item` must outlive the returned menu; it is called with the id of an activated item.
    static std::unique_ptr<GtkTrayMenu> build(const Menu& menu, const MenuItemHandler* on_item);
    ~GtkTrayMenu();

    GtkTrayMenu(const GtkTrayMenu&) = delete;
    GtkTrayMenu& operator=(const GtkTrayMenu&) = delete;

    GtkMenu* widget() const { return menu_.get(); }

    // Undoes the activation handlers now and destroys the widgets from an idle callback: a menu
    // replaced from one of its own items' handlers is still in the middle of that activation.
    static void retire(std::unique_ptr<GtkTrayMenu> menu);

  private:
    GtkTrayMenu() = default;
    void append_item(const MenuItem& item, const MenuItemHandler* on_item);
    void disconnect();

    GObjectPtr<GtkMenu> menu_;
    std::vector<SignalConnection> connections_;
};

}  // namespace shell::tray
