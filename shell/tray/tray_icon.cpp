#include "shell/tray/tray_icon.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include "shell/core/gobject_ptr.hpp"
#include "shell/tray/gtk_menu.hpp"
#include "shell/tray/icon_folder.hpp"

namespace shell::tray {

struct TrayIcon::Impl {
    Impl(TrayOptions o, IconFolder f) : options(std::move(o)), icons(std::move(f)) {}
    ~Impl() {
        // The indicator lets go of the menu first; then the menu's handlers are undone.
        indicator.reset();
        menu.reset();
    }

    TrayOptions options;
    IconFolder icons;
    GObjectPtr<AppIndicator> indicator;
    std::unique_ptr<GtkTrayMenu> menu;
};

namespace {

GObjectPtr<AppIndicator> make_indicator(const TrayOptions& options, IconFolder& icons) {
    std::optional<std::string> icon;
    if (options.png) icon = icons.add_png(*options.png);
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
    impl->indicator = make_indicator(impl->options, impl->icons);
    std::unique_ptr<TrayIcon> icon(new TrayIcon(std::move(impl)));
    auto menu = icon->set_menu(icon->impl_->options.menu);
    if (!menu) return fail(menu.error());
    app_indicator_set_status(icon->impl_->indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
    return icon;
}

Result<> TrayIcon::set_menu(const Menu& menu) {
    auto valid = validate(menu);
    if (!valid) return valid;
    auto next = GtkTrayMenu::build(menu, &impl_->options.on_menu_item);
    app_indicator_set_menu(impl_->indicator.get(), next->widget());
    GtkTrayMenu::retire(std::exchange(impl_->menu, std::move(next)));
    return {};
}

}  // namespace shell::tray
