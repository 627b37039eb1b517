/*
 * Defines five of the shell's services as Plugin subclasses that create their service objects in
 * init. It also defines the factories the program registers and the App lookups that find each
 * service by type through find_plugin. Services reach one another only by that lookup: the
 * single-instance callback and restart_arguments use the deep-link service only when it is
 * registered and initialised.
 */
#include "shell/app/services.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "shell/app/app.hpp"
#include "shell/app/internal/service_access.hpp"
#include "shell/core/paths.hpp"
#include "shell/services/deep_link.hpp"
#include "shell/services/notifications.hpp"
#include "shell/services/opener.hpp"
#include "shell/services/updater/updater.hpp"
#include "shell/support/args.hpp"
#include "shell/support/fatal.hpp"

namespace shell {
namespace {

// A failure to read the directory yields an empty string instead of failing init; the result goes
// to the single-instance start as this launch's working directory.
std::string current_dir() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.string();
}

class DeepLinkPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "deep-link"; }
    Result<> init(const App& app, const nlohmann::json& settings) override {
        // create is given all the start arguments so it can keep the links among them. Its failure
        // fails this init, and with it the build.
        auto created = services::DeepLinkService::create(settings, app.args());
        if (!created) return fail(created.error());
        service = std::move(*created);
        return {};
    }
    bool handle_command(const App&, std::string_view command,
                        webview::InvokeRequest& req) override {
        if (command != "get_current") return false;
        // When current_links has no value, the page receives JSON null instead of a list.
        auto links = service->current_links();
        req.responder.resolve(links ? nlohmann::json(*links) : nlohmann::json());
        return true;
    }
    std::unique_ptr<services::DeepLinkService> service;
};

class SingleInstancePlugin final : public Plugin {
  public:
    explicit SingleInstancePlugin(SecondLaunchCallback cb) : callback_(std::move(cb)) {}
    std::string_view name() const override { return "single-instance"; }
    Result<> init(const App& app, const nlohmann::json&) override {
        // Captures copies of the App handle and the callback because the lambda outlives init and
        // runs on the single-instance service's own thread.
        auto on_launch = [handle = app, cb = callback_](services::SecondLaunch launch) {
            // The deep-link service acts on a second launch before the program's callback.
            if (auto* links = find_plugin<DeepLinkPlugin>(handle); links && links->service) {
                links->service->handle_second_launch(
                    launch.args, [&](std::string event, std::string payload) {
                        handle.events().emit(event, std::move(payload));
                    });
            }
            if (cb) cb(handle, std::move(launch));
        };
        // Primary is only the starting value; start writes the actual role, and Forwarded means
        // this launch handed its arguments to a running instance.
        services::InstanceRole role = services::InstanceRole::Primary;
        auto started = services::SingleInstance::start(app.context().settings.identifier,
                                                       app.args(), current_dir(), on_launch, role);
        if (!started) return fail(started.error());
        forwarded_ = role == services::InstanceRole::Forwarded;
        instance_ = std::move(*started);
        return {};
    }
    // A launch that handed its arguments over ends here, with code 0.
    std::optional<int> exit_after_init() const override {
        return forwarded_ ? std::optional<int>(0) : std::nullopt;
    }
    void before_exit(const App&) override {
        // instance_ stays null until init succeeds, so before that this does nothing.
        if (instance_) instance_->release();
    }
    Result<> exit_cancelled(const App&) override {
        // Undoes release after a restart fails. With no instance there is nothing to take back, so
        // it reports success.
        return instance_ ? instance_->reclaim() : Result<>();
    }

  private:
    SecondLaunchCallback callback_;
    std::unique_ptr<services::SingleInstance> instance_;
    bool forwarded_ = false;
};

class NotificationPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "notification"; }
    Result<> init(const App& app, const nlohmann::json&) override {
        service = std::make_unique<services::NotificationService>(
            app.context().settings.product_name, app.context().identity.name);
        // First listener: keep the click's activation token for the window request that follows.
        service->add_listener([app](const services::NotificationAction& action) {
            // Only clicks that carry a token replace the kept one; other clicks leave the earlier
            // token in place.
            if (action.activation_token) keep_activation_token(app, *action.activation_token);
        });
        return {};
    }
    bool handle_command(const App&, std::string_view command,
                        webview::InvokeRequest& req) override {
        if (command != "is_permission_granted") return false;
        // Answered when the server has; the responder settles here, on the main thread.
        auto responder = std::make_shared<webview::Responder>(std::move(req.responder));
        service->is_permission_granted(
            [responder](Result<bool> granted) { responder->resolve(granted && *granted); });
        return true;
    }
    std::unique_ptr<services::NotificationService> service;
};

class OpenerPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "opener"; }
    Result<> init(const App&, const nlohmann::json&) override { return {}; }
    bool handle_command(const App&, std::string_view command,
                        webview::InvokeRequest& req) override {
        if (command != "open_url") return false;
        // A missing or mistyped url is rejected with arg's error text. The command still counts as
        // handled, so the dispatcher does not report it as not found.
        auto url = arg<std::string>(req.args, req.command, "url");
        if (!url) {
            req.responder.reject(url.error().text());
            return true;
        }
        auto opened = services::open_url(*url);
        if (opened)
            req.responder.resolve(nullptr);
        else
            req.responder.reject(opened.error().text());
        return true;
    }
};

class UpdaterPlugin final : public Plugin {
  public:
    explicit UpdaterPlugin(std::string ca_file) : ca_file_(std::move(ca_file)) {}
    std::string_view name() const override { return "updater"; }
    const std::string& ca_file() const { return ca_file_; }
    Result<> init(const App&, const nlohmann::json& settings) override {
        // Kept for updater_builder, which reads the settings on each call; this init never fails.
        settings_ = settings;
        return {};
    }
    const nlohmann::json& settings() const { return settings_; }

  private:
    std::string ca_file_;
    nlohmann::json settings_;
};

}  // namespace

std::unique_ptr<Plugin> single_instance_service(SecondLaunchCallback cb) {
    return std::make_unique<SingleInstancePlugin>(std::move(cb));
}
std::unique_ptr<Plugin> deep_link_service() {
    return std::make_unique<DeepLinkPlugin>();
}
std::unique_ptr<Plugin> notification_service() {
    return std::make_unique<NotificationPlugin>();
}
std::unique_ptr<Plugin> opener_service() {
    return std::make_unique<OpenerPlugin>();
}
std::unique_ptr<Plugin> updater_service(std::string ca_file) {
    return std::make_unique<UpdaterPlugin>(std::move(ca_file));
}

// ---- service lookups of the App handle --------------------------------------------------------

[[noreturn]] static void missing_service(const char* name) {
    // Declared [[noreturn]], so the lookups below dereference the service right after their
    // checks.
    fatal(std::string("the ") + name + " service is not registered");
}

services::NotificationService& App::notifications() const {
    auto* p = find_plugin<NotificationPlugin>(*this);
    // A registered service whose init never set service counts as missing too.
    if (!p || !p->service) missing_service("notification");
    return *p->service;
}

std::vector<std::string> restart_arguments(const App& app) {
    // The arguments are returned unchanged when there are none, when no deep-link service is
    // registered, or when it is not initialised.
    std::vector<std::string> args = app.args();
    auto* links = find_plugin<DeepLinkPlugin>(app);
    if (args.empty() || !links || !links->service) return args;
    // A link was acted on when this run started; the new run must not act on it again (a
    // sign-in callback's code is good for one use only).
    auto kept = std::remove_if(args.begin() + 1, args.end(), [&](const std::string& arg) {
        return links->service->is_link(arg);
    });
    args.erase(kept, args.end());
    return args;
}

services::DeepLinkService& App::deep_link() const {
    auto* p = find_plugin<DeepLinkPlugin>(*this);
    if (!p || !p->service) missing_service("deep-link");
    return *p->service;
}

Result<> App::open_url(std::string_view url) const {
    // Only checks that the opener is registered; the call itself does not go through the plugin.
    if (!find_plugin<OpenerPlugin>(*this)) missing_service("opener");
    return services::open_url(url);
}

Result<updater::UpdaterBuilder> App::updater_builder() const {
    auto* p = find_plugin<UpdaterPlugin>(*this);
    if (!p) missing_service("updater");
    // base holds the defaults derived here. settings_from_plugin_json combines them with the
    // "updater" settings kept at init, and its error fails this call instead of ending the
    // process.
    updater::UpdaterSettings base;
    base.current_version = context().identity.version;
    if (const char* appimage = std::getenv("APPIMAGE")) base.appimage_path = appimage;
    base.targets = {"linux-x86_64-appimage", "linux-x86_64"};
    base.ca_file = p->ca_file();
    // E.g. product "Notes" at version 1.2.0 sends "Notes-updater/1.2.0".
    base.user_agent =
        context().settings.product_name + "-updater/" + context().identity.version.to_string();
    auto settings = updater::settings_from_plugin_json(p->settings(), std::move(base));
    if (!settings) return fail(settings.error());
    return updater::UpdaterBuilder(std::move(*settings));
}

}  // namespace shell
