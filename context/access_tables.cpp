/*
 * Builds the access tables vexa starts with, in a fixed order. The application's manifest gets
 * allow and deny entries for each page command. The "core" manifest gets only a default set that
 * names each core group's default set. Each shell and service manifest gets allow and deny entries
 * plus a default set allowing all its commands, and the opener also gains URL scopes. Last, every
 * command reachable from the core default set receives a local grant for window "main"; that step
 * looks manifests up with at(), so it must follow all the others.
 */
#include "context/access_tables.hpp"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "context/fatal.hpp"
#include "shell/acl/command_key.hpp"

namespace vexa {

using shell::acl::AccessTables;
using shell::acl::CommandGrant;
using shell::acl::DefaultPermissionList;
using shell::acl::PermissionEntry;
using shell::acl::PermissionTable;

namespace {

// A manifest name with its commands in underscore form; manifest_with_default_set turns each
// command into allow and deny entries.
struct ManifestDefinition {
    const char* name;
    std::vector<std::string> commands;
};

// The commands the shell and its services serve, by manifest. The stored order of manifests
// and entries is the maps' byte order; the default sets keep command order.
const std::vector<ManifestDefinition>& shell_manifests() {
    // Groups with no commands still become manifests, with an empty default set, so
    // compile_core_default_grants finds a table for "core:image:default" and the like.
    static const std::vector<ManifestDefinition> definitions = {
        {"core:app", {"version", "name"}},
        {"core:event", {"emit"}},
        {"core:image", {}},
        {"core:menu", {}},
        {"core:path", {"resolve_directory"}},
        {"core:resources", {}},
        {"core:tray", {}},
        {"core:webview", {}},
        {"core:window", {"title", "is_visible"}},
        {"deep-link", {"get_current"}},
        {"notification", {"is_permission_granted"}},
        {"opener", {"open_url"}},
        {"updater", {}},
        {"window-state", {"save_window_state"}},
    };
    return definitions;
}

// The core default set names the groups' default sets in this order.
constexpr std::initializer_list<const char*> core_default_order = {
    "path", "event", "window", "webview", "app", "image", "resources", "menu", "tray"};

// Works on its own copy: "resolve_directory" comes back as "resolve-directory".
std::string dashed(std::string command) {
    std::replace(command.begin(), command.end(), '_', '-');
    return command;
}

PermissionTable manifest_with_default_set(const std::vector<std::string>& commands) {
    PermissionTable table;
    add_command_entries(table, commands);
    DefaultPermissionList defaults;
    // The default set allows every command in listed order; core:window gets "allow-title" then
    // "allow-is-visible".
    for (const std::string& c : commands) defaults.members.push_back("allow-" + dashed(c));
    table.default_set = std::move(defaults);
    return table;
}

// The opener may open mail, phone and web links by default.
void add_opener_default_urls(PermissionTable& opener) {
    std::vector<nlohmann::json> urls;
    for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"})
        urls.push_back({{"url", url}});
    // This entry allows and denies no command; it carries only a scope with four allowed url
    // values and no deny list.
    opener.permissions["allow-default-urls"] =
        PermissionEntry{"allow-default-urls", {}, {}, shell::acl::Scope{std::move(urls), {}}};
    // Dereferences default_set, so the opener table must come from manifest_with_default_set, as
    // it does in build_access_tables.
    opener.default_set->members.push_back("allow-default-urls");
}

// Every command the core default set reaches: one local grant for window "main".
void compile_core_default_grants(AccessTables& tables) {
    auto main_window = shell::acl::GlobPattern::compile("main");
    if (!main_window) context_build_failed("window pattern `main`", main_window.error().text());
    const CommandGrant grant{CommandGrant::Origin::Local, std::nullopt, {*main_window}, {}};
    for (const std::string& member : tables.manifests.at("core").default_set->members) {
        // "core:path:default" cut at its last colon gives "core:path", the manifest whose default
        // set is read next.
        const std::string manifest = member.substr(0, member.rfind(':'));
        const PermissionTable& table = tables.manifests.at(manifest);
        // Each command of each default entry is keyed through command_key, e.g.
        // "plugin:path|resolve_directory", and assignment replaces whatever grants that key
        // already held with this single grant.
        for (const std::string& entry : table.default_set->members)
            for (const std::string& command : table.permissions.at(entry).allow)
                tables.grants.allowed[shell::acl::command_key(manifest, command)] = {grant};
    }
}

}  // namespace

// Kept in ascending byte order, as the header promises.
const std::vector<std::string>& page_commands() {
    static const std::vector<std::string> commands = {"notify", "restart_to_update", "set_badge",
                                                      "set_tray_menu", "update_ready"};
    return commands;
}

void add_command_entries(PermissionTable& table, const std::vector<std::string>& commands) {
    for (const std::string& c : commands) {
        // "set_badge" gives "allow-set-badge" and "deny-set-badge".
        const std::string allow = "allow-" + dashed(c), deny = "deny-" + dashed(c);
        // The allow entry names the command only under allow, the deny entry only under deny;
        // neither has a scope. A repeated command rewrites the same two entries.
        table.permissions[allow] = PermissionEntry{allow, {c}, {}, std::nullopt};
        table.permissions[deny] = PermissionEntry{deny, {}, {c}, std::nullopt};
    }
}

AccessTables build_access_tables() {
    AccessTables tables;
    // operator[] creates the application's manifest; it receives entries but no default set.
    add_command_entries(tables.manifests[std::string(shell::acl::app_manifest_name)],
                        page_commands());

    DefaultPermissionList core_defaults;
    // Members take the qualified form "core:<group>:default", which compile_core_default_grants
    // splits back at the last colon.
    for (const char* group : core_default_order)
        core_defaults.members.push_back(std::string("core:") + group + ":default");
    tables.manifests["core"].default_set = std::move(core_defaults);

    // No definition is named "core", so the core default set built above survives these
    // assignments.
    for (const ManifestDefinition& definition : shell_manifests())
        tables.manifests[definition.name] = manifest_with_default_set(definition.commands);
    add_opener_default_urls(tables.manifests.at("opener"));

    // Runs last because it reads the core default set and every group manifest it names.
    compile_core_default_grants(tables);
    tables.own_manifest = true;
    return tables;
}

}  // namespace vexa
