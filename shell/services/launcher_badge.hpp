#pragma once
// The count a launcher shows on a program's desktop entry, through the Unity launcher-entry
// signal (com.canonical.Unity.LauncherEntry.Update) that docks and panels listen to.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/completion.hpp"
#include "shell/support/error.hpp"

namespace shell::services {

// Shows count on the entry "application://<desktop_entry>"; no count hides the badge. Nothing
// waits: `done` settles in the caller's thread-default main context once the update is written
// to the session bus, or with the reason it could not be.
void set_launcher_badge(std::string_view desktop_entry, std::optional<int64_t> count,
                        Completion<> done);

// The object path the signal is sent from: one per desktop entry.
std::string launcher_entry_path(std::string_view app_uri);

}  // namespace shell::services
