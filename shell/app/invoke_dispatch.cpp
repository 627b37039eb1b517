// Routing a page call that passed the permission check: "plugin:<service>|<command>" goes to
// that service (or the shell's own commands), every other name to the program's handler.

#include "shell/app/internal/invoke_dispatch.hpp"

#include "shell/app/app.hpp"
#include "shell/app/core_commands.hpp"
#include "shell/app/internal/app_inner.hpp"

namespace shell {

void dispatch_invoke(const std::shared_ptr<AppInner>& inner, webview::InvokeRequest request) {
    App app = AppAccess::app(inner);
    std::string_view command = request.command;
    if (command.starts_with("plugin:")) {
        std::string_view rest = command.substr(7);
        auto bar = rest.find('|');
        if (bar != std::string_view::npos) {
            std::string_view plugin = rest.substr(0, bar), name = rest.substr(bar + 1);
            if (handle_core_command(app, plugin, name, request)) return;
            for (auto& p : inner->plugins)
                if (p->name() == plugin && p->handle_command(app, name, request)) return;
        }
    } else if (inner->invoke_handler && inner->invoke_handler(app, request)) {
        return;
    }
    request.responder.reject("command " + request.command + " not found");
}

}  // namespace shell
