/*
 * Wires the desktop client together: it parses the base URL from the build settings, registers six
 * services and three hooks on a shell builder, builds the builder with the embedded context, and
 * runs the main loop. An invalid URL or a failed build stops the program through shell::fatal.
 */
#include "src/run.hpp"

#include <string>

#include "context/app_context.hpp"
#include "context/builder_thread.hpp"
#include "context/embedded_assets.hpp"
#include "shell/app/builder.hpp"
#include "shell/app/services.hpp"
#include "shell/support/fatal.hpp"
#include "src/build_settings.hpp"
#include "src/deep_link_routes.hpp"
#include "src/page_commands.hpp"
#include "src/setup.hpp"
#include "src/window_close.hpp"

namespace vexa {
int executable_main() {
    return run_desktop_app();
}

int run_desktop_app() {
    const BuildSettings& settings = build_settings();
    auto parsed = shell::url::Url::parse(settings.app_url);
    if (!parsed) shell::fatal("VEXA_APP_URL is not a valid URL: " + parsed.error().text());
    shell::url::Url base = *parsed;
    // The second-instance callback gets its own copy because base is moved into the setup hook
    // further down.
    shell::url::Url second_launch_base = base;

    shell::Builder builder;
    builder.service(shell::single_instance_service(
        [second_launch_base](const shell::App& app, shell::services::SecondLaunch launch) {
            handle_second_instance(app, launch, second_launch_base);
        }));
    builder.service(shell::deep_link_service());
    builder.service(shell::notification_service());
    builder.service(shell::opener_service());
    builder.service(shell::window_state_service());
    builder.service(shell::updater_service(std::string(settings.updater_ca_file)));
    // Page commands go to dispatch_command first; a false return leaves the command to the shell.
    builder.invoke_handler(dispatch_command);
    builder.on_window_event(hide_main_on_close);
    builder.setup(
        [base = std::move(base)](const shell::App& app) { return setup_shell(app, base); });

    ContextSettings context_settings{settings.identifier, settings.updater_pubkey};
    shell::AppContext context = context_builder_thread(embedded_assets(), context_settings);

    auto built = builder.build(std::move(context));
    if (!built) shell::fatal("error while building vexa: " + built.error().text());
    // With no app the build has ended the run by itself, as in a second launch; its exit code is
    // returned and no loop runs.
    if (!built->app) return built->exit_code;
    // Run events are ignored.
    return shell::run_app(*built->app, [](shell::RunEvent) {});
}

}  // namespace vexa
