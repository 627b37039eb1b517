#pragma once
// The tray icon: an AppIndicator (StatusNotifierItem) with a menu. Main thread only.
// Where the desktop runs no tray the icon is still created and simply shows nowhere.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/support/error.hpp"
#include "shell/tray/menu.hpp"

namespace shell::tray {

enum class TrayIconEventKind { click, double_click, enter, move, leave };
enum class MouseButton { left, right, middle };
enum class MouseButtonState { up, down };

struct TrayIconEvent {
    TrayIconEventKind kind = TrayIconEventKind::click;
    MouseButton button = MouseButton::left;
    MouseButtonState state = MouseButtonState::up;
    std::string id;
};

struct TrayOptions {
    std::string id;
    std::optional<std::vector<uint8_t>> png;
    std::string tooltip;
    std::optional<std::string> title;
    // Kept for other platforms' trays; an AppIndicator draws the icon as it is.
    bool icon_as_template = false;
    Menu menu;
    // An AppIndicator always opens its menu on a click; kept for other trays.
    bool menu_on_left_click = false;
    std::function<void(const std::string& item_id)> on_menu_item;
    // AppIndicator reports no clicks on the icon, so this never fires here.
    std::function<void(const TrayIconEvent&)> on_icon_event;
    // The program's own place for icon files (icon_place); the App fills it in.
    std::string icon_place;
};

class TrayIcon {
  public:
    static Result<std::unique_ptr<TrayIcon>> create(TrayOptions options);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    const std::string& id() const;

    // Replaces the whole menu; the old one is never edited in place.
    Result<> set_menu(const Menu& menu);

  private:
    struct Impl;
    explicit TrayIcon(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace shell::tray
