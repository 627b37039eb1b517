// The indicator library asks for its session-bus connection and looks up the tray's watcher at
// the same time. On a busy machine the look-up can answer first; an indicator that then never
// registers leaves the program without a tray icon. This binary puts that order in place every
// time: it stands between the library and GIO (its own definitions of the two calls take the
// library's), holding the library's first connection request until its watcher look-up has
// answered.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstring>

#include "shell/core/gobject_ptr.hpp"
#include "shell/tray/tray_icon.hpp"
#include "tests/support/sni_watcher.hpp"

namespace {

bool called_from_indicator(void* return_address) {
    Dl_info info{};
    return dladdr(return_address, &info) && info.dli_fname &&
           std::strstr(info.dli_fname, "appindicator") != nullptr;
}

using BusGet = void (*)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);
using WatchName = guint (*)(GBusType, const gchar*, GBusNameWatcherFlags, GBusNameAppearedCallback,
                            GBusNameVanishedCallback, gpointer, GDestroyNotify);

BusGet real_bus_get() {
    return reinterpret_cast<BusGet>(dlsym(RTLD_NEXT, "g_bus_get"));
}

struct HeldRequest {
    GBusType type;
    GCancellable* cancellable;
    GAsyncReadyCallback callback;
    gpointer data;
};

// Main thread only, as the library's calls are.
HeldRequest* held = nullptr;
bool holding_done = false;
std::atomic<int> looked_up_first = 0;

void release_held() {
    if (!held) return;
    HeldRequest request = *held;
    delete held;
    held = nullptr;
    real_bus_get()(request.type, request.cancellable, request.callback, request.data);
}

struct Watch {
    GBusNameAppearedCallback appeared;
    GBusNameVanishedCallback vanished;
    gpointer data;
    GDestroyNotify free_data;
};

void on_appeared(GDBusConnection* c, const gchar* name, const gchar* owner, gpointer p) noexcept {
    auto* w = static_cast<Watch*>(p);
    if (held) ++looked_up_first;
    if (w->appeared) w->appeared(c, name, owner, w->data);
    release_held();
}

void on_vanished(GDBusConnection* c, const gchar* name, gpointer p) noexcept {
    auto* w = static_cast<Watch*>(p);
    if (w->vanished) w->vanished(c, name, w->data);
    release_held();
}

void free_watch(gpointer p) noexcept {
    auto* w = static_cast<Watch*>(p);
    if (w->free_data) w->free_data(w->data);
    delete w;
}

}  // namespace

extern "C" {

void g_bus_get(GBusType type, GCancellable* cancellable, GAsyncReadyCallback callback,
               gpointer data) {
    if (!holding_done && called_from_indicator(__builtin_return_address(0))) {
        holding_done = true;
        held = new HeldRequest{type, cancellable, callback, data};
        return;
    }
    real_bus_get()(type, cancellable, callback, data);
}

guint g_bus_watch_name(GBusType type, const gchar* name, GBusNameWatcherFlags flags,
                       GBusNameAppearedCallback appeared, GBusNameVanishedCallback vanished,
                       gpointer data, GDestroyNotify free_data) {
    auto real = reinterpret_cast<WatchName>(dlsym(RTLD_NEXT, "g_bus_watch_name"));
    if (!called_from_indicator(__builtin_return_address(0)))
        return real(type, name, flags, appeared, vanished, data, free_data);
    return real(type, name, flags, &on_appeared, &on_vanished,
                new Watch{appeared, vanished, data, free_data}, &free_watch);
}

// An indicator that missed the watcher keeps a reference to itself that the library never gives
// back; under LeakSanitizer that one indicator is the library's, not ours.
const char* __lsan_default_suppressions() {
    return "leak:app_indicator_new_with_path\n";
}

}  // extern "C"

namespace shell::tray {
namespace {

using namespace std::chrono_literals;
using vexa::testing::deadline_in;

std::string own_bus_name() {
    auto bus =
        GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    return bus ? g_dbus_connection_get_unique_name(bus.get()) : "";
}

TEST(TrayIconOnABusyBus, RegistersWhenTheWatcherAnswersBeforeTheIndicatorHasItsConnection) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X server (xvfb-run)";
    auto watcher = vexa::testing::SniWatcher::start(deadline_in(30s));
    ASSERT_TRUE(watcher) << watcher.error().text();
    auto menu = menu_from_entries({menu_item("quit", "Quit")});
    ASSERT_TRUE(menu);
    auto icon = TrayIcon::create({.id = "busy", .tooltip = "vexa", .menu = *menu});
    ASSERT_TRUE(icon) << icon.error().text();

    auto item = (*watcher)->wait_for_item(deadline_in(30s), own_bus_name());
    EXPECT_TRUE(item) << "the icon never registered with the watcher";
    // The order this binary stands for did happen.
    EXPECT_EQ(looked_up_first.load(), 1);
}

}  // namespace
}  // namespace shell::tray
