/*
 * Assembles the shared AppInner: the constructor creates the invoke channel, whose permission
 * checker and dispatcher reach AppInner only through weak pointers, and records the process
 * arguments. build installs the context and permission state, initialises the services in order,
 * then opens GTK; run_app must follow a successful build. run_app posts the Ready event and setup
 * hook, runs gtk_main, then releases waiting threads, reports Exit, runs the exit work and returns
 * the requested code.
 */
#include "shell/app/builder.hpp"

#include <gtk/gtk.h>

#include <fstream>
#include <iterator>

#include "shell/app/internal/app_inner.hpp"
#include "shell/app/internal/invoke_dispatch.hpp"
#include "shell/core/main_thread.hpp"
#include "shell/support/fatal.hpp"

namespace shell {
namespace {

// The program's arguments as the system started it, the program path first.
std::vector<std::string> process_arguments() {
    // Arguments are NUL-separated: "prog\0--x\0" yields ["prog", "--x"]; an unreadable file yields
    // an empty list.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string current;
    for (char c : all) {
        if (c == '\0') {
            // Empty arguments are kept: "a\0\0b\0" yields ["a", "", "b"].
            args.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // Keeps a last argument that has no terminating NUL; a trailing NUL leaves current empty and
    // adds nothing.
    if (!current.empty()) args.push_back(std::move(current));
    return args;
}

}  // namespace

Builder::Builder() : inner_(std::make_shared<AppInner>()) {
    // AppInner owns the channel that holds these closures, so a strong capture would keep AppInner
    // alive forever.
    std::weak_ptr<AppInner> weak = inner_;
    auto checker = [weak](std::string_view command, const acl::CallingPage& page) -> Result<> {
        auto inner = weak.lock();
        // Before build installs the permission state, every command is refused.
        if (!inner || !inner->permissions) return fail("the shell is gone");
        return inner->permissions->check(command, page);
    };
    auto dispatcher = [weak](webview::InvokeRequest request) {
        if (auto inner = weak.lock()) dispatch_invoke(inner, std::move(request));
    };
    // The channel draws the per-process invoke key; without a random source there is no channel.
    auto channel = webview::InvokeChannel::create(checker, dispatcher);
    if (!channel) fatal("failed to draw the invoke key: " + channel.error().text());
    inner_->invoke_channel = std::move(*channel);
    inner_->argv = process_arguments();
}

Builder& Builder::service(std::unique_ptr<Plugin> plugin) {
    inner_->plugins.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    inner_->invoke_handler = std::move(handler);
    return *this;
}

Builder& Builder::on_window_event(WindowEventListener listener) {
    inner_->window_listener = std::move(listener);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    inner_->setup_hook = std::move(hook);
    return *this;
}

Result<Build> Builder::build(AppContext context) {
    inner_->context = std::move(context);
    // AccessTables is taken by value, so the permission state gets its own copy of the context's
    // tables.
    inner_->permissions = std::make_unique<acl::PermissionState>(inner_->context.access);
    // Known before any service starts a thread that posts to the main thread.
    mark_main_thread();
    App app = AppAccess::app(inner_);
    for (auto& plugin : inner_->plugins) {
        auto found = inner_->context.settings.plugins.find(std::string(plugin->name()));
        // Static so the reference below stays valid; a service without a settings entry gets JSON
        // null.
        static const nlohmann::json kNull;
        const nlohmann::json& settings =
            found == inner_->context.settings.plugins.end() ? kNull : found->second;
        auto r = plugin->init(app, settings);
        if (!r)
            return failf("failed to initialise the {} service: {}", plugin->name(),
                         r.error().text());
        // A service asking to exit ends the build here: later services are not initialised and GTK
        // is never opened.
        if (auto code = plugin->exit_after_init()) return Build{std::nullopt, *code};
    }
    int argc = 0;
    // GTK is opened with no arguments, so none of the program's arguments are consumed by it.
    if (!gtk_init_check(&argc, nullptr)) return fail("failed to initialise GTK: no display");
    return Build{std::move(app), 0};
}

int run_app(const App& app, const std::function<void(RunEvent)>& on_event) {
    auto inner = AppAccess::inner(app);
    // Set before the loop so request_exit already works from the setup hook.
    inner->loop_running.store(true);
    auto posted = post_to_main([inner, on_event] {
        if (on_event) on_event(RunEvent::Ready);
        if (!inner->setup_hook) return;
        auto r = inner->setup_hook(AppAccess::app(inner));
        if (!r)
            fatal("Failed to setup app: error encountered during setup hook: " + r.error().text());
    });
    if (!posted) fatal("Failed to setup app: " + posted.error().text());
    gtk_main();
    // From here request_exit fails instead of posting a quit nobody will run.
    inner->loop_running.store(false);
    // Nothing posted from now on runs: threads that wait for the main thread are let go.
    main_loop_ended();
    if (on_event) on_event(RunEvent::Exit);
    app.cleanup_before_exit();
    // The code stored by request_exit, or 0 when no exit was requested.
    return inner->exit_code.load();
}

}  // namespace shell
