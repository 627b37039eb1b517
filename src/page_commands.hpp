#pragma once
// The five page commands that the bridge's vexaDesktop calls.

#include "shell/app/app.hpp"
#include "shell/webview/invoke_channel.hpp"

namespace vexa {

// True when the command is one of "notify", "set_badge", "update_ready", "set_tray_menu" and
// "restart_to_update" (exact names) and was answered here; false leaves it to the shell.
bool dispatch_command(const shell::App& app, shell::webview::InvokeRequest& request);

}  // namespace vexa
