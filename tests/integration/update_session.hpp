#pragma once
// A run of the real program set up for its update road: the release feed, an AppImage file for
// the program to replace, and a hosted page that reports every update event it hears, numbered
// in the order it heard them (its reports may reach the fixture out of order).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/desktop_session.hpp"
#include "tests/support/update_feed.hpp"

namespace vexa::testing {

struct PageEvent {
    int seq = 0;
    std::string event;  // "listening", "status", "ready", "updateReady", "restarting", ...
    std::string text;   // JSON.stringify of the event's detail or the command's answer
};

class UpdateSession {
  public:
    // What the program file holds before an update, and its mode (not the usual 0755, so that
    // keeping it shows).
    static constexpr std::string_view old_package = "#!/bin/sh\nexit 0\n";
    static constexpr mode_t package_mode = 0750;
    static constexpr std::chrono::seconds event_deadline{30};

    // Starts the feed (answering 404 until the test serves one), lets `prepare` serve what the
    // first check should see, then starts the program with `args` and waits for the page.
    static shell::Result<std::unique_ptr<UpdateSession>> start(
        const std::function<shell::Result<void>(UpdateSession&)>& prepare = {},
        std::vector<std::string> args = {"--from-test"});
    ~UpdateSession();

    DesktopSession& desktop() { return *desktop_; }
    UpdateFeed& feed() { return *feed_; }
    ProgramProcess& program() { return desktop_->program(); }
    const std::filesystem::path& appimage() const { return appimage_; }
    const std::filesystem::path& marker() const { return marker_; }

    // A package that, when started, writes its arguments into marker().
    std::string recording_package() const;
    // Serves `bytes` as release `version`, signed with the build's key.
    shell::Result<void> serve_signed_release(const std::string& version, const std::string& bytes);

    std::vector<PageEvent> events() const;  // in the page's order
    std::optional<PageEvent> wait_for_event(const std::function<bool(const PageEvent&)>& pred,
                                            std::chrono::milliseconds deadline = event_deadline);
    // The first status event after `after` that ends a check ("up-to-date" or "error").
    std::optional<PageEvent> wait_for_check_end(int after);
    // The value of "status" in a status event's detail.
    static std::string status_of(const PageEvent& e);

    // Waits until the tray's menu has an item with this label and clicks it.
    shell::Result<void> click_tray_item(const std::string& label);
    shell::Result<void> wait_for_tray_item(const std::string& label);

    // The page calls vexaDesktop.restartToUpdate() at its next poll (it polls once an update
    // is ready); forbid_restart() takes that back for the pages that load later.
    void allow_restart();
    void forbid_restart();

    // The hosted page of the session (served at the base URL), for other paths to serve too.
    static std::string page();

    std::vector<std::string> stderr_lines_with(std::string_view text) const;

  private:
    UpdateSession() = default;
    shell::Result<DbusmenuClient*> menu();

    // Declared so that the program and the menu client go before the feed.
    std::unique_ptr<UpdateFeed> feed_;
    std::unique_ptr<DesktopSession> desktop_;
    std::unique_ptr<DbusmenuClient> menu_;
    std::filesystem::path appimage_, marker_;
};

std::string read_whole_file(const std::filesystem::path& path);
mode_t file_mode(const std::filesystem::path& path);

}  // namespace vexa::testing
