#pragma once
// The count a launcher shows on a program's desktop entry, through the Unity launcher-entry
// signal (com.canonical.Unity.LauncherEntry.Update) that docks and panels listen to.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/support/error.hpp"

namespace shell::services {

// Shows count on the entry "application://<desktop_entry>"; no count hides the badge.
Result<> set_launcher_badge(std::string_view desktop_entry, std::optional<int64_t> count);

// The object path the signal is sent from: one per desktop entry.
std::string launcher_entry_path(std::string_view app_uri);

}  // namespace shell::services
