#pragma once
// The access tables vexa starts with: its own permission manifest, the shell's and services'
// manifests, and the core default set granted to local pages of window "main".

#include <string>
#include <vector>

#include "shell/acl/grants.hpp"

namespace vexa {

// vexa's page commands, in ascending byte order.
const std::vector<std::string>& page_commands();

// "allow-<d>" and "deny-<d>" for each command, d being the command with "-" for "_".
void add_command_entries(shell::acl::PermissionTable& table,
                         const std::vector<std::string>& commands);

shell::acl::AccessTables build_access_tables();

}  // namespace vexa
