#pragma once
// Standard folders of the XDG base-directory and user-dirs conventions.

#include <filesystem>
#include <string_view>

#include "shell/support/error.hpp"

namespace shell::paths {

// $XDG_CONFIG_HOME, else $HOME/.config (likewise data: .local/share, cache: .cache).
std::filesystem::path config_home();
std::filesystem::path data_home();
std::filesystem::path cache_home();

// The XDG user directory NAME ("DOWNLOAD", "DESKTOP", ...) from user-dirs.dirs in the config
// folder. A missing file or entry is the error "unknown path"; no other folder is tried.
Result<std::filesystem::path> user_dir(std::string_view name);

// Parses the text of a user-dirs.dirs file for NAME (pure; $HOME expanded with home).
Result<std::filesystem::path> parse_user_dirs(std::string_view text, std::string_view name,
                                              const std::filesystem::path& home);

}  // namespace shell::paths
