#pragma once
// The key under which a command is granted and checked: the bare name for the application's
// own commands, "plugin:<group>|<command>" for the shell's and services' commands.

#include <string>
#include <string_view>

namespace shell::acl {

std::string command_key(std::string_view manifest, std::string_view command);

}  // namespace shell::acl
