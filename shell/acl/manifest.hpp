#pragma once
// A permission manifest: the named permissions that one command group or service offers.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace shell::acl {

struct Scope {
    std::optional<std::vector<nlohmann::json>> allow;
    std::optional<std::vector<nlohmann::json>> deny;

    friend bool operator==(const Scope&, const Scope&) = default;
};

struct PermissionEntry {
    std::string identifier;
    std::vector<std::string> allow;  // command names
    std::vector<std::string> deny;
    std::optional<Scope> scope;

    friend bool operator==(const PermissionEntry&, const PermissionEntry&) = default;
};

struct DefaultPermissionList {
    std::string identifier = "default";
    std::string description;
    // Entry identifiers of the same manifest, or "<manifest>:default" of another one.
    std::vector<std::string> members;

    friend bool operator==(const DefaultPermissionList&, const DefaultPermissionList&) = default;
};

struct PermissionTable {
    std::optional<DefaultPermissionList> default_set;
    std::map<std::string, PermissionEntry> permissions;
    std::map<std::string, std::vector<std::string>> sets;
    std::optional<nlohmann::json> global_scope_schema;

    friend bool operator==(const PermissionTable&, const PermissionTable&) = default;
};

// The manifest of the application's own commands; its commands keep their bare names as keys.
inline constexpr std::string_view app_manifest_name = "__app-acl__";

}  // namespace shell::acl
