#include "src/tray.hpp"

#include <cstdio>
#include <cstdlib>

#include "shell/core/main_thread.hpp"
#include "src/logic/in_app_path.hpp"
#include "src/logic/tray_menu_model.hpp"
#include "src/main_window.hpp"
#include "src/report_failure.hpp"
#include "src/state_lookup.hpp"
#include "src/update_service.hpp"

namespace vexa {

shell::Result<shell::tray::Menu> build_tray_menu(const shell::App& app) {
    TrayState& tray = get_tray_state(app);
    TrayLabels labels = tray.current_labels();
    // The flag is read after the labels' lock is released, the pending version under its own.
    auto decisions = tray.decisions.load() ? DecisionsItem::Shown : DecisionsItem::Hidden;
    auto pending = get_updates_state(app).pending();
    std::vector<shell::Result<shell::tray::MenuEntry>> entries;
    for (const auto& e : tray_menu_entries(labels, decisions, pending)) {
        if (e.kind == TrayMenuEntry::Kind::Separator)
            entries.push_back(shell::tray::separator());
        else
            entries.push_back(shell::tray::menu_item(e.id, e.label));
    }
    return shell::tray::menu_from_entries(std::move(entries));
}

void refresh_tray_menu(const shell::App& app) {
    if (!shell::on_main_thread()) {
        // Built where it is set, so a menu made from older labels can never land after a newer
        // one that the page's call put there in between. Refused only once the main loop has
        // ended, when the tray is gone.
        (void)shell::run_on_main_and_wait([&app] { refresh_tray_menu(app); });
        return;
    }
    if (!app.has_tray(kTrayId)) return;
    auto menu = build_tray_menu(app);
    if (!menu) {
        std::fprintf(stderr, "could not rebuild the tray menu: %s\n", menu.error().text().c_str());
        return;
    }
    if (auto set = app.set_tray_menu(kTrayId, std::move(*menu)); !set)
        std::fprintf(stderr, "could not set the tray menu: %s\n", set.error().text().c_str());
}

void open_in_app_path(const shell::App& app, std::string_view path) {
    auto target = join_in_app_path(get_app_url(app).url, path);
    if (!target) return;
    auto window = bring_main_window_forward(app);
    if (window) window->navigate(*target, report_failure("open the page in the main window"));
}

void handle_tray_menu_item(const shell::App& app, const std::string& item_id) {
    switch (tray_action_for(item_id)) {
        case TrayAction::Raise:
            (void)bring_main_window_forward(app);  // none: nothing to bring forward
            break;
        case TrayAction::OpenChat:
            open_in_app_path(app, kChatRoute);
            break;
        case TrayAction::OpenNewDecision:
            open_in_app_path(app, kNewDecisionRoute);
            break;
        case TrayAction::UpdateItem:
            // What the click does follows the state now, not the label the menu shows.
            if (get_updates_state(app).pending()) {
                auto restarted = app.restart();  // returns only when it could not restart
                std::fprintf(stderr, "%s\n", restarted.error().text().c_str());
                break;
            }
            spawn_update_check(app);
            break;
        case TrayAction::Quit:
            if (!app.request_exit(0)) {
                app.cleanup_before_exit();
                std::exit(0);
            }
            break;
        case TrayAction::None:
            break;
    }
}

}  // namespace vexa
