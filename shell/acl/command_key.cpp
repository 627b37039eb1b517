/*
 * Maps a manifest and command to a grant key: "core:path" with "resolve_directory" gives
 * "plugin:path|resolve_directory", and "opener" with "open_url" gives "plugin:opener|open_url".
 */
#include "shell/acl/command_key.hpp"

#include <fmt/format.h>

#include "shell/acl/manifest.hpp"

namespace shell::acl {

std::string command_key(std::string_view manifest, std::string_view command) {
    if (manifest == app_manifest_name) return std::string(command);
    constexpr std::string_view core_prefix = "core:";
    if (manifest.starts_with(core_prefix)) manifest.remove_prefix(core_prefix.size());
    return fmt::format("plugin:{}|{}", manifest, command);
}

}  // namespace shell::acl
