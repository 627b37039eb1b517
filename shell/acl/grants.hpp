#pragma once
// The grant table: which command keys a page may invoke, from which origin and window.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/acl/glob.hpp"
#include "shell/acl/manifest.hpp"

namespace shell::acl {

struct CommandGrant {
    // Local: a page served from the embedded assets. Remote: a page whose URL matches.
    enum class Origin { Local, Remote };
    Origin origin = Origin::Local;
    std::optional<GlobPattern> url_pattern;  // Remote only
    std::vector<GlobPattern> windows;
    std::vector<GlobPattern> webviews;  // when empty, any web view of a matching window
    std::optional<uint64_t> scope_key;
};

struct ResolvedScope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

struct GrantTable {
    std::map<std::string, std::vector<CommandGrant>> allowed;
    std::map<std::string, std::vector<CommandGrant>> denied;
    std::map<uint64_t, ResolvedScope> command_scopes;
    std::map<std::string, ResolvedScope> global_scopes;
};

struct AccessTables {
    std::map<std::string, PermissionTable> manifests;
    GrantTable grants;
    // On when the application has a manifest of its own: its commands are then checked
    // against the grants like every other command.
    bool own_manifest = false;
};

}  // namespace shell::acl
