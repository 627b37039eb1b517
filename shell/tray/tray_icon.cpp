#include "shell/tray/tray_icon.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>

#include "shell/core/gobject_ptr.hpp"
#include "shell/tray/gtk_menu.hpp"
#include "shell/tray/icon_folder.hpp"

namespace shell::tray {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
// How long an indicator may take to register with a watcher that is there before it counts as
// having missed it, and how often it is made again for one watcher.
constexpr guint kRegisterGraceSeconds = 5;
constexpr int kMaxRemakes = 3;

}  // namespace

// The indicator looks for the tray's watcher on the session bus as it is made and registers with
// it once its own bus connection is there. When the watcher answers that look-up before the
// connection comes (a busy machine at login), the indicator never registers: it only looks again
// when the watcher changes. So the icon watches the watcher's name too, and makes the indicator
// again while one is there that the indicator has not registered with.
struct TrayIcon::Impl {
    Impl(TrayOptions o, IconFolder f) : options(std::move(o)), icons(std::move(f)) {}
    ~Impl() {
        if (watch) g_bus_unwatch_name(watch);
        if (check) g_source_remove(check);
        // The indicator lets go of the menu first; then the menu's handlers are undone.
        indicator.reset();
        menu.reset();
    }

    bool connected() const {
        gboolean value = FALSE;
        if (indicator) g_object_get(indicator.get(), "connected", &value, nullptr);
        return value;
    }

    void show(const Menu& shown);
    void watch_watcher();
    void schedule_check();

    static void on_watcher(GDBusConnection*, const char*, const char* owner,
                           gpointer self) noexcept;
    static void on_no_watcher(GDBusConnection*, const char*, gpointer self) noexcept;
    static gboolean on_check(gpointer self) noexcept;

    TrayOptions options;
    IconFolder icons;
    GObjectPtr<AppIndicator> indicator;
    std::unique_ptr<GtkTrayMenu> menu;
    Menu current;  // the menu shown, for an indicator made again
    GObjectPtr<GDBusConnection> bus;
    guint watch = 0;
    guint check = 0;
    bool watcher_present = false;
    int remakes = 0;
};

namespace {

GObjectPtr<AppIndicator> make_indicator(const TrayOptions& options, IconFolder& icons) {
    std::optional<std::string> icon;
    if (options.png) {
        if (auto added = icons.add_png(*options.png))
            icon = std::move(*added);
        else
            std::fprintf(stderr, "tray: %s\n", added.error().text().c_str());
    }
    auto indicator = GObjectPtr<AppIndicator>::adopt(app_indicator_new_with_path(
        options.id.c_str(), icon ? icon->c_str() : "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
        icons.path().c_str()));
    // The tooltip has no place of its own in an AppIndicator; it is the icon's description.
    app_indicator_set_icon_full(indicator.get(), icon ? icon->c_str() : "",
                                options.tooltip.c_str());
    if (options.title) app_indicator_set_title(indicator.get(), options.title->c_str());
    return indicator;
}

}  // namespace

// A fresh indicator showing `shown`, in place of the one there was.
void TrayIcon::Impl::show(const Menu& shown) {
    // The library keeps references of its own to an indicator that missed the watcher; disposing
    // it takes it off the bus now, so that the new one can take its place there.
    if (indicator) g_object_run_dispose(G_OBJECT(indicator.get()));
    indicator.reset();
    indicator = make_indicator(options, icons);
    auto next = GtkTrayMenu::build(shown, &options.on_menu_item);
    app_indicator_set_menu(indicator.get(), next->widget());
    GtkTrayMenu::retire(std::exchange(menu, std::move(next)));
    current = shown;
    app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
}

void TrayIcon::Impl::watch_watcher() {
    // The indicator talks on the process's shared session connection; without one there is no
    // tray to find.
    bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) return;
    watch = g_bus_watch_name_on_connection(bus.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                           &Impl::on_watcher, &Impl::on_no_watcher, this, nullptr);
}

void TrayIcon::Impl::schedule_check() {
    if (check) g_source_remove(check);
    check = g_timeout_add_seconds(kRegisterGraceSeconds, &Impl::on_check, this);
}

void TrayIcon::Impl::on_watcher(GDBusConnection*, const char*, const char*,
                                gpointer data) noexcept {
    auto* self = static_cast<Impl*>(data);
    self->watcher_present = true;
    self->remakes = 0;
    if (!self->connected()) self->schedule_check();
}

void TrayIcon::Impl::on_no_watcher(GDBusConnection*, const char*, gpointer data) noexcept {
    auto* self = static_cast<Impl*>(data);
    self->watcher_present = false;
    if (self->check) g_source_remove(self->check);
    self->check = 0;
}

gboolean TrayIcon::Impl::on_check(gpointer data) noexcept {
    auto* self = static_cast<Impl*>(data);
    self->check = 0;
    if (!self->watcher_present || self->connected()) return G_SOURCE_REMOVE;
    if (self->remakes == kMaxRemakes) {
        std::fputs("tray: the status notifier watcher never took the tray icon\n", stderr);
        return G_SOURCE_REMOVE;
    }
    ++self->remakes;
    self->show(self->current);
    self->schedule_check();
    return G_SOURCE_REMOVE;
}

TrayIcon::TrayIcon(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TrayIcon::~TrayIcon() = default;

const std::string& TrayIcon::id() const {
    return impl_->options.id;
}

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(TrayOptions options) {
    if (options.id.empty()) return fail("tray icon id is empty");
    if (!g_utf8_validate(options.id.data(), std::ssize(options.id), nullptr))
        return fail("tray icon id is not valid UTF-8");
    auto valid = validate(options.menu);
    if (!valid) return fail(valid.error());
    auto folder = IconFolder::create(options.icon_place);
    if (!folder) return fail(folder.error());

    auto impl = std::make_unique<Impl>(std::move(options), std::move(*folder));
    impl->watch_watcher();
    impl->show(impl->options.menu);
    return std::unique_ptr<TrayIcon>(new TrayIcon(std::move(impl)));
}

Result<> TrayIcon::set_menu(const Menu& menu) {
    auto valid = validate(menu);
    if (!valid) return valid;
    auto next = GtkTrayMenu::build(menu, &impl_->options.on_menu_item);
    app_indicator_set_menu(impl_->indicator.get(), next->widget());
    GtkTrayMenu::retire(std::exchange(impl_->menu, std::move(next)));
    impl_->current = menu;
    return {};
}

}  // namespace shell::tray
