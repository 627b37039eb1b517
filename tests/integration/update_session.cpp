/*
 * Sets up and drives one run of the real program for the update tests. start() brings up the
 * release feed and a desktop session without the program, writes the old AppImage with its own
 * mode, points APPIMAGE at it, serves the reporting page and a restart route that answers 204,
 * runs the caller's prepare step, then launches and waits for the page's "listening" report. The
 * page numbers every report, and events() orders reports by that number, so every wait sees them
 * in the page's order. A restart waits on the restart route: allow_restart() makes it answer 200
 * and forbid_restart() sets it back to 204.
 */
#include "tests/integration/update_session.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "tests/support/wait.hpp"

namespace vexa::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The page script fetches "/__restart" as a literal, so this path and the script must change
// together.
constexpr std::string_view restart_path = "/__restart";

// Every update event, and the answers of the update commands, go back to the fixture with a
// sequence number. Once an update is ready the page polls restart_path and restarts into the
// update when that answers 200.
constexpr std::string_view page_script = R"js(
var seq = 0;
function note(event, value) {
  seq += 1;
  return report({event: event, text: JSON.stringify(value), seq: seq});
}
var polling = false;
function pollForRestart() {
  if (polling) return;
  polling = true;
  var timer = setInterval(function () {
    fetch("/__restart", {cache: "no-store"}).then(function (r) {
      if (r.status !== 200) return;
      clearInterval(timer);
      note("restarting", null);
      vexaDesktop.restartToUpdate().catch(function (e) { note("restartRefused", String(e)); });
    });
  }, 200);
}
window.addEventListener("vexa-desktop-update-status", function (e) { note("status", e.detail); });
window.addEventListener("vexa-desktop-update-ready", function (e) {
  note("ready", e.detail);
  vexaDesktop.updateReady().then(function (v) { note("updateReady", v); });
  pollForRestart();
});
note("listening", null);
)js";

// chmod after the write sets the exact mode, whatever the umask gave the file when it was created.
void write_package(const fs::path& path, std::string_view bytes, mode_t mode) {
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
}

}  // namespace

std::string read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t file_mode(const fs::path& path) {
    struct stat st {};
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type, so
    // package_mode reads back as 0750; a failed stat gives 0.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

shell::Result<std::unique_ptr<UpdateSession>> UpdateSession::start(
    const std::function<shell::Result<void>(UpdateSession&)>& prepare,
    std::vector<std::string> args) {
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<UpdateSession> s(new UpdateSession());
    auto feed = UpdateFeed::start();
    if (!feed) return shell::fail(feed.error());
    s->feed_ = std::move(*feed);
    // The program is not started yet, so the file, APPIMAGE and the routes are all in place before
    // it first reads them.
    auto desktop = DesktopSession::start({.start_program = false});
    if (!desktop) return shell::fail(desktop.error());
    s->desktop_ = std::move(*desktop);

    fs::path folder = s->desktop_->home().root() / "apps";
    fs::create_directories(folder);
    s->appimage_ = folder / "vexa.AppImage";
    s->marker_ = s->desktop_->home().root() / "restarted-with.txt";
    write_package(s->appimage_, old_package, package_mode);
    s->desktop_->home().set_env("APPIMAGE", s->appimage_.string());
    s->desktop_->app().set_route(std::string(fixture_app_path), {.body = page()});
    // A 204 keeps the page polling without restarting until allow_restart() is called.
    s->desktop_->app().set_route(std::string(restart_path), {.status = 204});
    // prepare runs before the launch, so a release it serves is what the program's first
    // background check sees.
    if (prepare) {
        if (auto r = prepare(*s); !r) return shell::fail(r.error());
    }
    if (auto r = s->desktop_->launch(std::move(args)); !r) return shell::fail(r.error());
    if (!s->wait_for_event([](const PageEvent& e) { return e.event == "listening"; },
                           DesktopSession::kPageDeadline))
        return shell::fail("the page did not start listening:\n" + s->program().output_text());
    return s;
}

UpdateSession::~UpdateSession() = default;

std::string UpdateSession::recording_package() const {
    // The script writes "$@" and a newline, so a run started with --from-test leaves
    // "--from-test\n" in the marker.
    return fmt::format("#!/bin/sh\necho \"$@\" > '{}'\n", marker_.string());
}

shell::Result<void> UpdateSession::serve_signed_release(const std::string& version,
                                                        const std::string& bytes) {
    // If signing fails, nothing is served and the feed keeps its earlier answer.
    auto signature = feed_->sign(bytes);
    if (!signature) return shell::fail(signature.error());
    feed_->serve_release(version, feed_->serve_package("vexa-" + version + ".AppImage", bytes),
                         *signature);
    return {};
}

std::vector<PageEvent> UpdateSession::events() const {
    std::vector<PageEvent> out;
    for (const auto& r : desktop_->app().reports()) {
        // Reports without both "event" and "seq" did not come from the page's note() and are
        // skipped.
        if (!r.contains("event") || !r.contains("seq")) continue;
        out.push_back({r.value("seq", 0), r.value("event", ""), r.value("text", "")});
    }
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.seq < b.seq; });
    return out;
}

std::optional<PageEvent> UpdateSession::wait_for_event(
    const std::function<bool(const PageEvent&)>& pred, std::chrono::milliseconds deadline) {
    std::optional<PageEvent> found;
    // The result of wait_until is not checked: on a timeout, found stays empty, and otherwise it
    // holds the first match in seq order.
    wait_until(
        [&] {
            for (const auto& e : events()) {
                if (!pred(e)) continue;
                found = e;
                return true;
            }
            return false;
        },
        deadline);
    return found;
}

std::string UpdateSession::status_of(const PageEvent& e) {
    // Parsing with exceptions off means that text which is not a JSON object, such as "\"0.2.0\"",
    // gives "".
    auto detail = nlohmann::json::parse(e.text, nullptr, false);
    return detail.is_object() ? detail.value("status", "") : "";
}

std::optional<PageEvent> UpdateSession::wait_for_check_end(int after) {
    return wait_for_event([after](const PageEvent& e) {
        // seq > after leaves out earlier checks, and "checking" is left out because it starts a
        // check rather than ending one.
        return e.seq > after && e.event == "status" && status_of(e) != "checking";
    });
}

shell::Result<DbusmenuClient*> UpdateSession::menu() {
    // The menu client is made on first use and kept, so later clicks use the same connection.
    if (!menu_) {
        auto client = desktop_->tray_menu();
        if (!client) return shell::fail(client.error());
        menu_ = std::move(*client);
    }
    return menu_.get();
}

shell::Result<void> UpdateSession::wait_for_tray_item(const std::string& label) {
    auto client = menu();
    if (!client) return shell::fail(client.error());
    auto layout = (*client)->wait_for_layout(
        [&](const std::vector<DbusMenuEntry>& entries) {
            return std::any_of(entries.begin(), entries.end(),
                               [&](const DbusMenuEntry& e) { return e.label == label; });
        },
        deadline_in(10s));
    if (!layout) return shell::failf("no tray item \"{}\": {}", label, layout.error().text());
    return {};
}

shell::Result<void> UpdateSession::click_tray_item(const std::string& label) {
    if (auto shown = wait_for_tray_item(label); !shown) return shown;
    // wait_for_tray_item has already created the cached client, so menu() here returns it without
    // failing.
    return vexa::testing::click_tray_item(**menu(), label, deadline_in(20s));
}

void UpdateSession::allow_restart() {
    // With status 200, the page's next poll, which runs every 200 ms, calls restartToUpdate().
    desktop_->app().set_route(std::string(restart_path), {.status = 200, .body = "go"});
}

void UpdateSession::forbid_restart() {
    desktop_->app().set_route(std::string(restart_path), {.status = 204});
}

std::string UpdateSession::page() {
    return fixture_page("vexa updates", page_script);
}

std::vector<std::string> UpdateSession::stderr_lines_with(std::string_view text) const {
    std::vector<std::string> out;
    for (auto& line : desktop_->program().lines(Stream::Stderr))
        if (line.find(text) != std::string::npos) out.push_back(std::move(line));
    return out;
}

}  // namespace vexa::testing
