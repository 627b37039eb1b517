/*
 * Connects the update logic to the running app. AppUpdateEnvironment forwards each hook of
 * UpdateEnvironment to the app-level functions, so run_update_loop and check_for_updates never
 * call the shell directly. update_thread_entry drives the background loop on its own thread, and
 * spawn_update_check runs one interactive check as a task. Both reach fetch_and_install_update
 * through the environment. Status and other events reach the main web view as evaluated script,
 * and nothing waits for the page to answer.
 */
#include "src/update_service.hpp"

#include <glib.h>
#include <pthread.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "shell/services/notifications.hpp"
#include "shell/services/updater/updater.hpp"
#include "src/build_settings.hpp"
#include "src/logic/update_events.hpp"
#include "src/main_window.hpp"
#include "src/state_lookup.hpp"
#include "src/tray.hpp"

namespace vexa {
namespace {

class AppUpdateEnvironment final : public UpdateEnvironment {
  public:
    // Keeps its own shell::App in app_, so every hook works on that handle for as long as the
    // environment lives.
    explicit AppUpdateEnvironment(shell::App app) : app_(std::move(app)) {}

    // Without a main window there is nothing to bring forward.
    void bring_main_window_forward() override { (void)vexa::bring_main_window_forward(app_); }
    void report_update_status(std::string_view status) override {
        vexa::report_update_status(app_, status);
    }
    void dispatch_page_event(std::string_view name, nlohmann::json detail) override {
        vexa::dispatch_page_event(app_, name, std::move(detail));
    }
    void refresh_tray_menu() override { vexa::refresh_tray_menu(app_); }
    shell::Result<> show_notification(std::string title, std::string body) override {
        shell::services::Notification n;
        n.title = std::move(title);
        n.body = std::move(body);
        // This thread may wait; it hears the answer in a main context of its own.
        std::unique_ptr<GMainContext, decltype(&g_main_context_unref)> context(
            g_main_context_new(), g_main_context_unref);
        // With the new context as this thread's default, GLib-style asynchronous work started here
        // delivers its completion to this context and not to the main loop.
        g_main_context_push_thread_default(context.get());
        std::optional<shell::Result<uint32_t>> shown;
        app_.notifications().show(std::move(n),
                                  [&shown](shell::Result<uint32_t> r) { shown = std::move(r); });
        while (!shown) g_main_context_iteration(context.get(), TRUE);
        // The pop matches the push before either return, so later code on this thread sees its
        // previous default context again.
        g_main_context_pop_thread_default(context.get());
        // The notification's id is dropped; only success or the error text is passed on.
        if (!*shown) return shell::fail(shown->error());
        return {};
    }
    UpdateRoadResult fetch_and_install_update() override {
        return vexa::fetch_and_install_update(app_);
    }
    void log_line(std::string line) override {
        line.push_back('\n');
        std::fputs(line.c_str(), stderr);
    }

  private:
    shell::App app_;
};

// Wraps a failure text as an Error result for the steps of the update road.
UpdateRoadResult road_error(std::string text) {
    return {UpdateRoadResult::Kind::Error, std::move(text)};
}

}  // namespace

void update_thread_entry(const shell::App& app) {
    // Named, so that it can be told apart in the process's thread list (15 bytes at most).
    pthread_setname_np(pthread_self(), "vexa-update");
    // Lives on this thread's stack for the whole loop, which does not return.
    AppUpdateEnvironment env(app);
    // sleep_for measures on the steady clock and resumes after a signal for the time left.
    run_update_loop(env, get_updates_state(app),
                    [](std::chrono::seconds d) { std::this_thread::sleep_for(d); });
}

void spawn_update_check(const shell::App& app) {
    // Captures the app by value because the task can run after the caller's reference is gone.
    app.spawn([app] {
        AppUpdateEnvironment env(app);
        check_for_updates(env, get_updates_state(app), CheckMode::Interactive);
    });
}

// Each step returns at its first failure as an Error carrying that step's text; an unparsable
// update URL, for example, stops before any updater is built.
UpdateRoadResult fetch_and_install_update(const shell::App& app) {
    auto feed = shell::url::Url::parse(build_settings().update_url);
    if (!feed) return road_error("bad VEXA_UPDATE_URL: " + feed.error().text());
    auto builder = app.updater_builder();
    if (!builder) return road_error(builder.error().text());
    if (auto set = builder->set_endpoints({feed->href()}); !set)
        return road_error(set.error().text());
    auto updater = builder->build();
    if (!updater) return road_error(updater.error().text());
    auto release = updater->check();
    if (!release) return road_error(release.error().text());
    // A check that succeeds with an empty result means the feed has nothing newer, so the result
    // is NoUpdate with an empty text.
    if (!*release) return {UpdateRoadResult::Kind::NoUpdate, {}};
    if (auto installed = updater->download_and_install(**release); !installed)
        return road_error(installed.error().text());
    // Installed carries the release's version text for the caller to report.
    return {UpdateRoadResult::Kind::Installed, (*release)->version_text};
}

void report_update_status(const shell::App& app, std::string_view status) {
    // The detail pairs the status with the version that is running now, not the pending one.
    dispatch_page_event(app, kUpdateStatusEvent,
                        update_status_detail(status, app.context().identity.version.to_string()));
}

void dispatch_page_event(const shell::App& app, std::string_view name, nlohmann::json detail) {
    auto window = app.webview_window(kMainLabel);
    // Without a main window the event is dropped, with nothing logged.
    if (!window) return;
    window->eval(page_event_script(name, detail), [](shell::Result<> sent) {
        if (!sent)
            std::fprintf(stderr, "could not tell the page about the update: %s\n",
                         sent.error().text().c_str());
    });
}

}  // namespace vexa
