#pragma once
// Lookups of the three values the shell's registry keeps for the whole run. A lookup before
// setup registered the value stops the program, naming the type.

#include "shell/app/app.hpp"
#include "src/logic/shell_state.hpp"

namespace vexa {

inline AppUrl& get_app_url(const shell::App& app) {
    return app.state<AppUrl>();
}
inline Updates& get_updates_state(const shell::App& app) {
    return app.state<Updates>();
}
inline TrayState& get_tray_state(const shell::App& app) {
    return app.state<TrayState>();
}

}  // namespace vexa
