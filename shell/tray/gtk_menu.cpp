/*
 * Builds a GtkMenu from a Menu. Each MenuItem becomes a labelled item whose "activate" signal
 * carries a heap Activation holding the handler pointer and the item id; other entries become
 * separators. Each Activation is released through the destroy closure given to
 * g_signal_connect_data, and connections_ records each connection so that disconnect() can undo
 * it. retire() disconnects at once, then passes the object to an idle source with retired.destroy
 * as its destroy function, so it is released only after the current emission.
 */
#include "shell/tray/gtk_menu.hpp"

#include "shell/core/glib_handover.hpp"

namespace shell::tray {

namespace {

struct Activation {
    const MenuItemHandler* on_item;
    std::string id;
};

// The handler pointer may be null or point to an empty std::function; either way nothing is
// called.
void on_activate(GtkMenuItem*, gpointer data) noexcept {
    const auto* activation = static_cast<const Activation*>(data);
    // A copy: the handler may replace the menu, which releases this activation.
    const std::string id = activation->id;
    const MenuItemHandler* on_item = activation->on_item;
    if (on_item && *on_item) (*on_item)(id);
}

void set_accelerator(GtkWidget* item, const std::string& accelerator) {
    guint key = 0;
    GdkModifierType mods{};
    // An unparsable accelerator leaves key at 0, and nothing is shown. Only the label's displayed
    // hint is set; no key binding is installed.
    gtk_accelerator_parse(accelerator.c_str(), &key, &mods);
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
    if (key != 0 && GTK_IS_ACCEL_LABEL(label))
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
}

}  // namespace

std::unique_ptr<GtkTrayMenu> GtkTrayMenu::build(const Menu& menu, const MenuItemHandler* on_item) {
    std::unique_ptr<GtkTrayMenu> result(new GtkTrayMenu());
    // g_object_ref_sink takes the floating reference, so the GObjectPtr holds a real one.
    result->menu_ = GObjectPtr<GtkMenu>::adopt(GTK_MENU(g_object_ref_sink(gtk_menu_new())));
    for (const auto& entry : menu.entries) {
        if (const auto* item = std::get_if<MenuItem>(&entry)) {
            result->append_item(*item, on_item);
        } else {
            gtk_menu_shell_append(GTK_MENU_SHELL(result->menu_.get()),
                                  gtk_separator_menu_item_new());
        }
    }
    gtk_widget_show_all(GTK_WIDGET(result->menu_.get()));
    return result;
}

void GtkTrayMenu::append_item(const MenuItem& item, const MenuItemHandler* on_item) {
    // Labels go in as they stand: no mnemonic parsing, so "_" stays visible.
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    if (item.accelerator) set_accelerator(widget, *item.accelerator);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), widget);
    // The Activation now belongs to the signal connection and is freed through destroy_closure
    // when that handler goes away.
    auto activation = hand_over<Activation>(on_item, item.id);
    gulong handler =
        g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate), activation.data,
                              activation.destroy_closure, GConnectFlags{});
    connections_.emplace_back(widget, handler);
}

void GtkTrayMenu::disconnect() {
    connections_.clear();
}

GtkTrayMenu::~GtkTrayMenu() {
    // Disconnecting first means no handler can run while the widget is being destroyed.
    disconnect();
    if (menu_) gtk_widget_destroy(GTK_WIDGET(menu_.get()));
}

void GtkTrayMenu::retire(std::unique_ptr<GtkTrayMenu> menu) {
    if (!menu) return;
    menu->disconnect();
    auto retired = hand_over(std::move(menu));
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE, [](gpointer) noexcept -> gboolean { return G_SOURCE_REMOVE; },
        retired.data, retired.destroy);
}

}  // namespace shell::tray
