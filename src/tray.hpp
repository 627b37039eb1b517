#pragma once
// The tray icon's menu and its two handlers.

#include <string>
#include <string_view>

#include "shell/app/app.hpp"
#include "shell/tray/menu.hpp"
#include "shell/tray/tray_icon.hpp"

namespace vexa {

inline constexpr std::string_view kTrayId = "main";

// The menu from the current labels, decisions flag and pending version.
shell::Result<shell::tray::Menu> build_tray_menu(const shell::App& app);

// Rebuilds the icon's menu whole; any thread (off the main thread it waits for it).
void refresh_tray_menu(const shell::App& app);

void handle_tray_menu_item(const shell::App& app, const std::string& item_id);

// Joins the path onto AppUrl, brings the main window forward and loads it there.
void open_in_app_path(const shell::App& app, std::string_view path);

}  // namespace vexa
