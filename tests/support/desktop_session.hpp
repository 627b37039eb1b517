#pragma once
// One run of the real program as the integration tests drive it: a fresh home, the hosted
// application's fixture server, the desktop's stand-in services on the session bus (notification
// server, tray watcher, launcher listener) and the loopback build of vexa, started from outside.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/support/error.hpp"
#include "tests/support/app_fixture.hpp"
#include "tests/support/dbusmenu_client.hpp"
#include "tests/support/launcher_listener.hpp"
#include "tests/support/notification_server.hpp"
#include "tests/support/program_process.hpp"
#include "tests/support/sni_watcher.hpp"
#include "tests/support/temp_home.hpp"

namespace vexa::testing {

struct SessionOptions {
    bool notification_server = true;
    bool tray_watcher = true;
    bool launcher_listener = false;
    // Downloads folder in user-dirs.dirs: $HOME/Downloads by default; nullopt writes no entry.
    std::optional<std::optional<std::filesystem::path>> downloads;
    std::vector<std::string> args;  // after the program path
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    bool start_program = true;  // false: set up everything, then call launch() yourself
    std::filesystem::path program = VEXA_LOOPBACK_EXE;  // the build of vexa to start
};

class DesktopSession {
  public:
    // How long the program may take to show the hosted application under a fresh X server.
    static constexpr std::chrono::seconds kPageDeadline{60};

    static shell::Result<std::unique_ptr<DesktopSession>> start(SessionOptions options = {});
    ~DesktopSession();

    AppFixture& app() { return *app_; }
    TempHome& home() { return *home_; }
    ProgramProcess& program() { return *program_; }
    NotificationServer* notifications() { return notifications_.get(); }
    SniWatcher* watcher() { return watcher_.get(); }
    LauncherListener* launcher() { return launcher_.get(); }

    // Starts the program (when SessionOptions::start_program was false, or after it ended).
    shell::Result<void> launch(std::vector<std::string> args = {});

    // Waits until the hosted page (at the base URL) reported with the bridge in place, and
    // returns that report.
    std::optional<nlohmann::json> wait_for_bridge_page(
        std::chrono::milliseconds deadline = kPageDeadline);

    // The tray's menu as the desktop reads it over dbusmenu.
    shell::Result<std::unique_ptr<DbusmenuClient>> tray_menu(
        std::chrono::milliseconds deadline = std::chrono::seconds(30));

    // Starts a second launch of the program with these arguments and waits for it to end.
    shell::Result<ExitStatus> second_launch(
        std::vector<std::string> args,
        std::chrono::milliseconds deadline = std::chrono::seconds(30));

    // Lets the page evaluate JavaScript: the next page load runs `script` after the bridge
    // (served by a route of the fixture); use report({...}) inside it to send results back.
    std::string page_url(const std::string& path) const;

  private:
    DesktopSession() = default;

    std::unique_ptr<TempHome> home_;
    std::unique_ptr<AppFixture> app_;
    std::unique_ptr<NotificationServer> notifications_;
    std::unique_ptr<SniWatcher> watcher_;
    std::unique_ptr<LauncherListener> launcher_;
    std::unique_ptr<ProgramProcess> program_;
    std::filesystem::path program_path_;
};

}  // namespace vexa::testing
