#pragma once
// The shell's own commands ("plugin:app|version", "plugin:window|title", ...), answered for the
// calling page after the permission check.

#include <string_view>

#include "shell/webview/invoke_channel.hpp"

namespace shell {

class App;

// False when (group, command) is none of the shell's own commands.
bool handle_core_command(const App& app, std::string_view group, std::string_view command,
                         webview::InvokeRequest& request);

}  // namespace shell
