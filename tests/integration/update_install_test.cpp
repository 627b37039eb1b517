// Installing a newer release over the running AppImage, from the tray's check and from the
// background check, and restarting into it from the page and from the tray: the new program
// does not act again on the link the run started with, and a new program that cannot be started
// leaves this one running as the one instance.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>

#include <fmt/format.h>

#include "tests/integration/leftovers.hpp"
#include "tests/integration/update_session.hpp"
#include "tests/support/wait.hpp"

namespace vexa::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view callback_path = "/api/gmail/callback";

constexpr auto first_check_deadline = 45s;  // the background check waits 10 s after start

std::vector<std::pair<std::string, std::string>> update_events(const UpdateSession& u) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : u.events())
        if (e.event != "listening") out.emplace_back(e.event, e.text);
    return out;
}

// The program restarts into the new file with its own arguments, and the old process ends.
void expect_restarted_into_update(UpdateSession& u) {
    auto status = u.program().wait_exit(30s);
    ASSERT_TRUE(status) << "the old process did not end\n" << u.program().output_text();
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(wait_until([&] { return read_whole_file(u.marker()) == "--from-test\n"; }, 10s))
        << "the new program file did not run with the same arguments; it wrote \""
        << read_whole_file(u.marker()) << "\"";
}

TEST(UpdateInstallTest, InteractiveCheckInstallsQuietlyAndThePageRestartsIntoTheUpdate) {
    auto session = UpdateSession::start();
    ASSERT_TRUE(session) << session.error().text();
    auto& u = **session;
    const std::string package = u.recording_package();
    ASSERT_TRUE(u.serve_signed_release("0.2.0", package));

    auto clicked = u.click_tray_item("Check for Updates…");
    ASSERT_TRUE(clicked) << clicked.error().text();
    ASSERT_TRUE(u.wait_for_event([](const PageEvent& e) { return e.event == "updateReady"; }))
        << u.program().output_text();
    using Events = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(update_events(u), (Events{{"status", R"({"status":"checking","version":"0.1.10"})"},
                                        {"ready", R"("0.2.0")"},
                                        {"updateReady", R"("0.2.0")"}}));

    EXPECT_EQ(read_whole_file(u.appimage()), package);
    EXPECT_EQ(file_mode(u.appimage()), UpdateSession::package_mode);
    auto relabelled = u.wait_for_tray_item("Restart to Update to 0.2.0");
    EXPECT_TRUE(relabelled) << relabelled.error().text();
    auto feed_requests = u.feed().feed_requests();
    ASSERT_FALSE(feed_requests.empty());
    EXPECT_EQ(feed_requests.back().header("Accept"), "application/json");

    u.allow_restart();
    expect_restarted_into_update(u);
    EXPECT_TRUE(u.stderr_lines_with("update check failed").empty()) << u.program().output_text();
    // The check had ended long before the process did: a notification would be in by now.
    EXPECT_TRUE(u.desktop().notifications()->notifications().empty());
}

TEST(UpdateInstallTest, BackgroundCheckInstallsAndNotifiesAndTheTrayRestartsIntoTheUpdate) {
    std::string package;
    auto session = UpdateSession::start([&](UpdateSession& u) {
        package = u.recording_package();
        return u.serve_signed_release("0.2.0", package);
    });
    ASSERT_TRUE(session) << session.error().text();
    auto& u = **session;
    auto* notifications = u.desktop().notifications();
    ASSERT_TRUE(notifications->wait_for_notifications(1, first_check_deadline))
        << u.program().output_text();
    auto shown = notifications->notifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, "vexa 0.2.0 is ready");
    EXPECT_EQ(shown[0].body, "Restart vexa to finish updating.");
    // Only the click on the notification itself, which every notification of the program has.
    EXPECT_EQ(shown[0].actions, (std::vector<std::string>{"default", ""}));

    ASSERT_TRUE(u.wait_for_event([](const PageEvent& e) { return e.event == "updateReady"; }));
    using Events = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(update_events(u), (Events{{"ready", R"("0.2.0")"}, {"updateReady", R"("0.2.0")"}}))
        << "a background check tells the page only of the installed update";
    EXPECT_EQ(read_whole_file(u.appimage()), package);
    EXPECT_EQ(file_mode(u.appimage()), UpdateSession::package_mode);

    auto feed_requests = u.feed().feed_requests();
    ASSERT_EQ(feed_requests.size(), 1u);
    EXPECT_EQ(feed_requests[0].method, "GET");
    EXPECT_EQ(feed_requests[0].header("Accept"), "application/json");
    EXPECT_FALSE(feed_requests[0].header("User-Agent").value_or("").empty());
    auto package_requests = u.feed().server().requests();
    ASSERT_EQ(package_requests.size(), 2u);
    EXPECT_EQ(package_requests[1].header("Accept"), "application/octet-stream");

    auto relabelled = u.wait_for_tray_item("Restart to Update to 0.2.0");
    ASSERT_TRUE(relabelled) << relabelled.error().text();
    // The process may end before it answers the click.
    (void)u.click_tray_item("Restart to Update to 0.2.0");
    expect_restarted_into_update(u);
    EXPECT_EQ(notifications->notifications().size(), 1u);
}

// A package that records its arguments and its process id, then becomes the real program.
std::string relaunching_package(const UpdateSession& u, const fs::path& pid_file) {
    return fmt::format("#!/bin/sh\necho \"$@\" > '{}'\necho $$ > '{}'\nexec '{}' \"$@\"\n",
                       u.marker().string(), pid_file.string(), VEXA_LOOPBACK_EXE);
}

// The program a restart started: not a child of the test (the old process was its parent), so
// it is ended by the id it wrote, once it is seen to be the loopback program.
class RestartedProgram {
  public:
    explicit RestartedProgram(fs::path pid_file) : pid_file_(std::move(pid_file)) {}
    ~RestartedProgram() {
        auto pid = running_pid();
        if (!pid) return;
        ::kill(*pid, SIGTERM);
        if (!wait_until([&] { return !running_pid(); }, 10s)) ::kill(*pid, SIGKILL);
        wait_until([&] { return !running_pid(); }, 10s);
    }

    std::optional<pid_t> running_pid() const {
        pid_t pid = 0;
        std::ifstream(pid_file_) >> pid;
        if (pid <= 0) return std::nullopt;
        std::error_code ec;
        auto exe = fs::read_symlink(fmt::format("/proc/{}/exe", pid), ec);
        if (ec || exe != fs::path(VEXA_LOOPBACK_EXE)) return std::nullopt;
        std::ifstream stat(fmt::format("/proc/{}/stat", pid));
        std::string id, name, state;
        stat >> id >> name >> state;
        if (state == "Z") return std::nullopt;
        return pid;
    }

  private:
    fs::path pid_file_;
};

bool is_get(const RequestRecord& r, std::string_view path) {
    return r.method == "GET" && r.path == path;
}

std::size_t count_requests(UpdateSession& u, const AppFixture::RequestPredicate& pred) {
    auto log = u.desktop().app().requests();
    return std::count_if(log.begin(), log.end(), pred);
}

TEST(UpdateInstallTest, RestartIntoTheUpdateDoesNotActAgainOnTheLinkTheRunStartedWith) {
    const std::string start_link = "vexa://gmail/callback?code=once";
    auto is_start_callback = [](const RequestRecord& r) {
        return is_get(r, callback_path) && r.query == "code=once&via=desktop";
    };
    fs::path pid_file, tmp;
    auto session = UpdateSession::start(
        [&](UpdateSession& u) -> shell::Result<void> {
            pid_file = u.desktop().home().root() / "restarted.pid";
            tmp = give_private_tmp(u.desktop().home());
            u.desktop().app().set_route(std::string(callback_path),
                                        {.body = UpdateSession::page()});
            return {};
        },
        {"--from-test", start_link});
    ASSERT_TRUE(session) << session.error().text();
    auto& u = **session;
    RestartedProgram restarted(pid_file);  // ended before the session, which reads its output
    ASSERT_TRUE(u.desktop().app().wait_for_report(
        [](const nlohmann::json& r) {
            return r.value("event", "") == "listening" &&
                   r.value("href", "").find(callback_path) != std::string::npos;
        },
        DesktopSession::kPageDeadline))
        << u.program().output_text();
    ASSERT_EQ(count_requests(u, is_start_callback), 1u);

    ASSERT_TRUE(u.serve_signed_release("0.2.0", relaunching_package(u, pid_file)));
    ASSERT_TRUE(u.click_tray_item("Check for Updates…"));
    ASSERT_TRUE(u.wait_for_event([](const PageEvent& e) { return e.event == "updateReady"; }))
        << u.program().output_text();
    const auto old_runs = tray_icon_runs(u.desktop().home());
    auto is_app_load = [](const RequestRecord& r) { return is_get(r, fixture_app_path); };
    const auto loads_before = count_requests(u, is_app_load);

    u.allow_restart();
    auto status = u.program().wait_exit(30s);
    ASSERT_TRUE(status) << "the old process did not end\n" << u.program().output_text();
    EXPECT_TRUE(status->exited && status->code == 0);
    u.forbid_restart();  // the new program's pages do not restart again
    ASSERT_TRUE(wait_until([&] { return read_whole_file(u.marker()) == "--from-test\n"; }, 10s))
        << "the new program was started with \"" << read_whole_file(u.marker()) << "\"";

    // The new program is up (it loads the base URL), and a later link reaches it: by then it
    // would have loaded a link it was given at start.
    ASSERT_TRUE(wait_until([&] { return count_requests(u, is_app_load) > loads_before; },
                           DesktopSession::kPageDeadline))
        << u.program().output_text();
    auto second = u.desktop().second_launch({"vexa://gmail/callback?state=later"});
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_TRUE(second->exited && second->code == 0);
    ASSERT_TRUE(u.desktop().app().wait_for_request(
        [](const RequestRecord& r) {
            return is_get(r, callback_path) && r.query == "state=later&via=desktop";
        },
        30s))
        << u.program().output_text();
    EXPECT_EQ(count_requests(u, is_start_callback), 1u) << "the one-time code was sent again";

    // The old run's icon folder went with it; the new run has one of its own; nothing in the
    // temporary folder.
    ASSERT_TRUE(wait_until([&] { return tray_icon_runs(u.desktop().home()).size() == 1; }, 20s))
        << joined(tray_icon_runs(u.desktop().home()));
    EXPECT_NE(tray_icon_runs(u.desktop().home()), old_runs);
    EXPECT_EQ(entries_under(tmp), std::vector<std::string>{}) << joined(entries_under(tmp));
}

TEST(UpdateInstallTest, ARestartThatCannotStartTheNewProgramKeepsThisOneRunning) {
    auto session = UpdateSession::start();
    ASSERT_TRUE(session) << session.error().text();
    auto& u = **session;
    // Executable, so it passes the check made before anything is given up, but the system
    // cannot start it: its interpreter does not exist.
    ASSERT_TRUE(u.serve_signed_release("0.2.0", "#!/nonexistent/interpreter\n"));
    ASSERT_TRUE(u.click_tray_item("Check for Updates…"));
    ASSERT_TRUE(u.wait_for_event([](const PageEvent& e) { return e.event == "updateReady"; }))
        << u.program().output_text();

    // A later launch is handed to this run: it holds the single-instance name again.
    auto still_the_instance = [&](const std::string& link) {
        auto second = u.desktop().second_launch({link});
        ASSERT_TRUE(second) << second.error().text();
        EXPECT_TRUE(second->exited && second->code == 0);
        EXPECT_TRUE(u.program().wait_for_line("ignoring deep link " + link, 20s))
            << u.program().output_text();
        EXPECT_TRUE(u.program().running());
    };

    // From the page: the call is refused with the reason.
    u.allow_restart();
    auto refused = u.wait_for_event([](const PageEvent& e) { return e.event == "restartRefused"; });
    ASSERT_TRUE(refused) << u.program().output_text();
    EXPECT_NE(refused->text.find("could not restart " + u.appimage().string()), std::string::npos)
        << refused->text;
    EXPECT_TRUE(u.program().running());
    ASSERT_NO_FATAL_FAILURE(still_the_instance("vexa://after-the-page"));

    // From the tray: the reason is written on standard error.
    ASSERT_TRUE(u.click_tray_item("Restart to Update to 0.2.0"));
    EXPECT_TRUE(u.program().wait_for_line("could not restart " + u.appimage().string(), 20s))
        << u.program().output_text();
    ASSERT_NO_FATAL_FAILURE(still_the_instance("vexa://after-the-tray"));
}

}  // namespace
}  // namespace vexa::testing
