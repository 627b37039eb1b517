/*
 * Builds and tears down one integration-test run. start() makes a temporary home with its user
 * dirs and environment, then the application fixture, then the notification server, tray watcher
 * and launcher listener as the options ask, and last the program unless start_program is false.
 * Any failing step returns its error at once, and the partly built session goes with its
 * unique_ptr. launch and second_launch both start the program with the home's environment and home
 * directory; the destructor stops a running program before the members are destroyed.
 */
#include "tests/support/desktop_session.hpp"

namespace vexa::testing {

shell::Result<std::unique_ptr<DesktopSession>> DesktopSession::start(SessionOptions options) {
    // Built with new rather than make_unique because the default constructor is private.
    std::unique_ptr<DesktopSession> s(new DesktopSession());
    auto home = TempHome::create();
    if (!home) return shell::fail(home.error());
    s->home_ = std::make_unique<TempHome>(std::move(*home));
    s->program_path_ = options.program;
    // An unset options.downloads keeps the default user dirs; a set one passes its inner optional
    // on, which may itself be empty.
    auto dirs = options.downloads ? s->home_->write_user_dirs(*options.downloads)
                                  : s->home_->write_user_dirs();
    if (!dirs) return shell::fail(dirs.error());
    // Set before any launch, which hands home_->env() to the program.
    for (auto& [name, value] : options.env) s->home_->set_env(name, value);

    auto app = AppFixture::start(VEXA_TEST_APP_PORT);
    if (!app) return shell::fail(app.error());
    s->app_ = std::move(*app);

    if (options.notification_server) {
        auto server = NotificationServer::start();
        if (!server) return shell::fail(server.error());
        s->notifications_ = std::move(*server);
    }
    if (options.tray_watcher) {
        // The watcher gets its own 10-second deadline, independent of any caller's.
        auto watcher = SniWatcher::start(deadline_in(std::chrono::seconds(10)));
        if (!watcher) return shell::fail(watcher.error());
        s->watcher_ = std::move(*watcher);
    }
    if (options.launcher_listener) {
        auto listener = LauncherListener::start();
        if (!listener) return shell::fail(listener.error());
        s->launcher_ = std::move(*listener);
    }
    // With start_program false, program_ stays empty until launch() is called.
    if (options.start_program) {
        auto launched = s->launch(options.args);
        if (!launched) return shell::fail(launched.error());
    }
    return s;
}

DesktopSession::~DesktopSession() {
    if (program_) program_->stop();
}

shell::Result<void> DesktopSession::launch(std::vector<std::string> args) {
    // A run still going is stopped first, so program_ holds at most one run; second_launch does
    // not pass through here.
    if (program_) program_->stop();
    auto started = ProgramProcess::start(program_path_, args, home_->env(), home_->home());
    if (!started) return shell::fail(started.error());
    program_ = std::move(*started);
    return {};
}

std::optional<nlohmann::json> DesktopSession::wait_for_bridge_page(
    std::chrono::milliseconds deadline) {
    // Accepts the first report whose "hasBridge" is true; a report without that key counts as
    // false.
    return app_->wait_for_report(
        [](const nlohmann::json& r) { return r.value("hasBridge", false); }, deadline);
}

shell::Result<std::unique_ptr<DbusmenuClient>> DesktopSession::tray_menu(
    std::chrono::milliseconds deadline) {
    if (!watcher_) return shell::fail("no tray watcher in this session");
    // deadline_in is called once per wait, so the item lookup and the connect each get the full
    // duration and the call can take up to twice it.
    auto item = watcher_->wait_for_item(deadline_in(deadline));
    if (!item)
        return shell::fail("the program registered no tray item" +
                           (program_ ? ":\n" + program_->output_text() : std::string()));
    return DbusmenuClient::connect(item->bus_name, item->object_path, deadline_in(deadline));
}

shell::Result<ExitStatus> DesktopSession::second_launch(std::vector<std::string> args,
                                                        std::chrono::milliseconds deadline) {
    // The second process lives only in this function and is never stored in program_, so the
    // session's main run keeps going.
    auto second = ProgramProcess::start(program_path_, args, home_->env(), home_->home());
    if (!second) return shell::fail(second.error());
    auto status = (*second)->wait_exit(deadline);
    if (!status)
        return shell::fail("the second launch is still running:\n" + (*second)->output_text());
    return *status;
}

std::string DesktopSession::page_url(const std::string& path) const {
    return app_->url(path);
}

}  // namespace vexa::testing
