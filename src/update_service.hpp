#pragma once
// The update checks: the background schedule, the tray's interactive check, the update road,
// and the events that tell the page about them.

#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/app/app.hpp"
#include "src/logic/update_check.hpp"

namespace vexa {

// The body of the update thread: 10 s, then a background check every 6 hours, for ever.
void update_thread_entry(const shell::App& app);

// Starts an interactive check as a detached task on the shell's worker pool.
void spawn_update_check(const shell::App& app);

// Reads the feed and, for a newer release, downloads, verifies and installs it.
UpdateRoadResult fetch_and_install_update(const shell::App& app);

// "vexa-desktop-update-status" with {"status", "version"} for the running version.
void report_update_status(const shell::App& app, std::string_view status);

// Dispatches a CustomEvent on the main web view's window; never waits for the page.
void dispatch_page_event(const shell::App& app, std::string_view name, nlohmann::json detail);

}  // namespace vexa
