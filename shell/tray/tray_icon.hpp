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
    Menu menu;
    std::function<void(const std::string& item_id)> on_menu_item;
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
