/*
 * Drives a real tray icon over the session D-Bus, the way a tray host would see it. Each fixture
 * test starts an SniWatcher, creates the icon, waits for the item this process registers, and
 * attaches a DbusmenuClient to it. The client reads the exported layout and item properties and
 * sends clicks. The export arrives asynchronously, so layout checks poll until the visible entries
 * match. A separate test creates an icon with no watcher on the bus at all.
 */
#include "shell/tray/tray_icon.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/core/gobject_ptr.hpp"
#include "tests/support/bus_wait.hpp"
#include "tests/support/dbusmenu_client.hpp"
#include "tests/support/sni_watcher.hpp"

namespace shell::tray {
namespace {

using namespace std::chrono_literals;
using vexa::testing::DbusmenuClient;
using vexa::testing::DbusMenuEntry;
using vexa::testing::deadline_in;
using vexa::testing::SniWatcher;

// What a tray host would show: type and label of each visible top-level entry.
using Shown = std::vector<std::pair<std::string, std::string>>;

// Hidden entries are dropped and separator labels blanked, so comparisons see only what a host
// would draw.
Shown shown(const std::vector<DbusMenuEntry>& entries) {
    Shown out;
    for (const auto& e : entries)
        if (e.visible) out.emplace_back(e.type, e.type == "separator" ? "" : e.label);
    return out;
}

// A failure fails the test and returns an empty Menu, so the test can continue.
Menu make_menu(std::vector<Result<MenuEntry>> entries) {
    auto menu = menu_from_entries(std::move(entries));
    EXPECT_TRUE(menu) << menu.error().text();
    return menu ? *menu : Menu{};
}

// Reads the icon file as raw bytes; if the file cannot be opened, the result is empty.
std::vector<uint8_t> tray_png() {
    std::ifstream in(VEXA_SOURCE_DIR "/icons/tray.png", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The indicator talks on the process's shared session connection.
std::string own_bus_name() {
    // g_bus_get_sync returns a reference to the shared connection, which is adopted without adding
    // another. The empty string is used when no session bus is reachable.
    GObjectPtr<GDBusConnection> bus =
        GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    return bus ? g_dbus_connection_get_unique_name(bus.get()) : "";
}

class TrayIconTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without a display, GTK cannot initialise and the test body does not run.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X server (xvfb-run)";
        // Started before any icon exists, so the icon has a watcher to register with; the watcher
        // gets up to 30 seconds to come up.
        auto watcher = SniWatcher::start(deadline_in(30s));
        ASSERT_TRUE(watcher) << watcher.error().text();
        watcher_ = std::move(*watcher);
    }

    // Creates the icon and connects a menu reader to the item it registers.
    void create(TrayOptions options) {
        auto icon = TrayIcon::create(std::move(options));
        ASSERT_TRUE(icon) << icon.error().text();
        icon_ = std::move(*icon);
        // Only our own item: tray icons of other test processes may register with us too.
        auto item = watcher_->wait_for_item(deadline_in(5s), own_bus_name());
        ASSERT_TRUE(item) << "no item registered with the watcher";
        auto client = DbusmenuClient::connect(item->bus_name, item->object_path, deadline_in(5s));
        ASSERT_TRUE(client) << client.error().text();
        client_ = std::move(*client);
    }

    // On timeout, returns the last layout read, or a single error row, so the caller's EXPECT_EQ
    // prints what was actually shown.
    Shown wait_for_shown(const Shown& expected) {
        auto layout = client_->wait_for_layout(
            [&](const auto& entries) { return shown(entries) == expected; }, deadline_in(5s));
        if (layout) return shown(*layout);
        auto last = client_->layout(deadline_in(2s));
        return last ? shown(*last) : Shown{{"error", last.error().text()}};
    }

    // Returns the dbusmenu id of the first entry with this label. The exporter assigns ids, so
    // tests look them up instead of assuming them. Returns -1 if no layout could be read or no
    // label matches.
    int id_of(const std::string& label) {
        auto layout = client_->layout(deadline_in(5s));
        if (layout)
            for (const auto& e : *layout)
                if (e.label == label) return e.id;
        return -1;
    }

    // Members are destroyed in reverse order: the client goes first, then the icon, then the
    // watcher.
    std::unique_ptr<SniWatcher> watcher_;
    std::unique_ptr<TrayIcon> icon_;
    std::unique_ptr<DbusmenuClient> client_;
};

TEST_F(TrayIconTest, ShowsTheMenuEntriesInOrderWithLabelsAsTheyStand) {
    create({.id = "layout",
            .png = tray_png(),
            .tooltip = "vexa",
            .menu = make_menu({menu_item("open", "Open vexa"), separator(),
                               menu_item("new_chat", "New_Chat"), separator(),
                               menu_item("quit", "Quit vexa")})});
    // dbusmenu reads a single "_" as a mnemonic marker; "__" is how it shows one "_".
    Shown expected = {{"standard", "Open vexa"},
                      {"separator", ""},
                      {"standard", "New__Chat"},
                      {"separator", ""},
                      {"standard", "Quit vexa"}};
    EXPECT_EQ(wait_for_shown(expected), expected);
}

TEST_F(TrayIconTest, SetMenuReplacesTheWholeLayout) {
    create(
        {.id = "replace",
         .tooltip = "vexa",
         .menu = make_menu({menu_item("open", "Open"), separator(), menu_item("quit", "Quit")})});
    // The initial layout must be exported before it is replaced, so the later match can only come
    // from set_menu.
    ASSERT_EQ(wait_for_shown({{"standard", "Open"}, {"separator", ""}, {"standard", "Quit"}}),
              (Shown{{"standard", "Open"}, {"separator", ""}, {"standard", "Quit"}}));

    auto set = icon_->set_menu(make_menu({menu_item("update", "Restart to Update to 2.0.0")}));
    ASSERT_TRUE(set) << set.error().text();
    Shown expected = {{"standard", "Restart to Update to 2.0.0"}};
    EXPECT_EQ(wait_for_shown(expected), expected);
}

TEST_F(TrayIconTest, AClickReachesTheHandlerWithTheItemId) {
    std::vector<std::string> clicked;
    create({.id = "click",
            .tooltip = "vexa",
            .menu = make_menu({menu_item("open", "Open"), menu_item("quit", "Quit")}),
            .on_menu_item = [&](const std::string& id) { clicked.push_back(id); }});
    // Clicks need the exported layout, since the clicked id is read from it.
    wait_for_shown({{"standard", "Open"}, {"standard", "Quit"}});
    int quit = id_of("Quit");
    ASSERT_GT(quit, 0);

    ASSERT_TRUE(client_->click(quit, deadline_in(5s)));
    // iterate_until keeps the main loop turning, so the incoming click can reach the handler.
    EXPECT_TRUE(vexa::testing::iterate_until(
        nullptr, [&] { return !clicked.empty(); }, 5s));
    EXPECT_EQ(clicked, std::vector<std::string>{"quit"});
}

TEST_F(TrayIconTest, AHandlerMayReplaceTheMenuItWasCalledFrom) {
    int calls = 0;
    create({.id = "refresh",
            .tooltip = "vexa",
            .menu = make_menu({menu_item("again", "Again")}),
            .on_menu_item = [&](const std::string&) {
                ++calls;
                // Replaces the menu from inside the handler for the item just clicked. The second
                // click then shows the new menu's item is wired to the handler too.
                auto set = icon_->set_menu(make_menu({menu_item("again", "Again")}));
                EXPECT_TRUE(set);
            }});
    wait_for_shown({{"standard", "Again"}});
    ASSERT_TRUE(client_->click(id_of("Again"), deadline_in(5s)));
    ASSERT_TRUE(vexa::testing::iterate_until(
        nullptr, [&] { return calls == 1; }, 5s));
    // Waits for the replaced layout and looks the id up again before clicking, since the new
    // menu's entry may carry a different id.
    wait_for_shown({{"standard", "Again"}});
    ASSERT_TRUE(client_->click(id_of("Again"), deadline_in(5s)));
    EXPECT_TRUE(vexa::testing::iterate_until(
        nullptr, [&] { return calls == 2; }, 5s));
}

TEST_F(TrayIconTest, TheImageIsNamedFromAFolderOfItsOwnThatGoesWithTheIcon) {
    create({.id = "image", .png = tray_png(), .tooltip = "vexa tooltip"});
    // The image is published as a file named <name>.png inside the folder given by IconThemePath.
    auto name = client_->item_property("IconName", deadline_in(5s));
    auto folder = client_->item_property("IconThemePath", deadline_in(5s));
    ASSERT_TRUE(name && folder);
    ASSERT_FALSE(name->empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(*folder + "/" + *name + ".png"));
    // The tooltip also serves as the accessible description.
    EXPECT_EQ(client_->item_property("IconAccessibleDesc", deadline_in(5s)).value_or(""),
              "vexa tooltip");

    // Destroying the icon removes its image folder.
    icon_.reset();
    EXPECT_FALSE(std::filesystem::exists(*folder));
}

TEST_F(TrayIconTest, AnImageThatCannotBeUsedLeavesTheIconWithoutOne) {
    create({.id = "no-image", .png = std::vector<uint8_t>{'n', 'o', 't', ' ', 'p', 'n', 'g'}});
    // Bytes that are not a PNG do not fail create; IconName is then empty. The fallback "error"
    // keeps a failed property read apart from that empty name.
    EXPECT_EQ(client_->item_property("IconName", deadline_in(5s)).value_or("error"), "");
}

TEST_F(TrayIconTest, RefusesAMenuWithABadEntry) {
    // A Menu built directly skips menu_item's checks, so create must validate the entries itself
    // and report the same error.
    auto icon =
        TrayIcon::create({.id = "bad", .menu = Menu{{MenuItem{.id = "", .text = "Nameless"}}}});
    ASSERT_FALSE(icon);
    EXPECT_EQ(icon.error().text(), "menu item id is empty");
}

// No watcher on the bus: creating the icon neither fails nor waits for a tray to appear (a
// wait would show as this test hanging until its timeout; speed itself is not asserted here).
TEST(TrayIconWithoutTray, IsCreatedAllTheSame) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    auto icon = TrayIcon::create({.id = "no-watcher",
                                  .png = std::vector<uint8_t>{'n', 'o', 't', ' ', 'p', 'n', 'g'},
                                  .tooltip = "vexa",
                                  .menu = make_menu({menu_item("quit", "Quit")})});
    ASSERT_TRUE(icon) << icon.error().text();
    // set_menu works as well while no tray is listening.
    EXPECT_TRUE(icon->get()->set_menu(make_menu({menu_item("open", "Open")})));
}

}  // namespace
}  // namespace shell::tray
