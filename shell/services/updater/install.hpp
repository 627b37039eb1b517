#pragma once
// Replaces a file with new bytes atomically: the old file stays as it was unless the new one is
// complete on disk.

#include <string>
#include <string_view>

#include "shell/support/error.hpp"

namespace shell::updater {

// Whether `path` names an existing regular file that replace_file may replace (checked before
// a download, so a program that does not run from an AppImage downloads nothing).
Result<> check_replaceable(const std::string& path);

// Writes `bytes` to a temporary file beside `path`, syncs it, gives it the old file's permission
// bits and renames it over `path`. On failure the temporary file is removed.
Result<> replace_file(const std::string& path, std::string_view bytes);

}  // namespace shell::updater
