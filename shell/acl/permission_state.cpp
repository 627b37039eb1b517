/*
 * Keeps the access tables behind a mutex, grows their grant table as capabilities are added, and
 * answers whether a calling page may invoke a command key. add_capability compiles a capability's
 * window, web-view and URL patterns into grant templates, resolves each permission identifier down
 * to concrete entries through default sets and named sets, and files a copy of the templates under
 * every command key each entry allows or denies. check then lets a call through only when no deny
 * grant and at least one allow grant admit the page.
 */
#include "shell/acl/permission_state.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "shell/acl/command_key.hpp"

namespace shell::acl {

namespace {

struct ResolvedEntry {
    std::string manifest;
    // Points into tables_.manifests; add_capability changes only the grant table, so the pointer
    // stays valid while it is used.
    const PermissionEntry* entry;
};

// Sets may name sets; this bounds a cycle in a malformed manifest.
constexpr int max_set_depth = 8;

std::string qualify(const std::string& manifest, const std::string& member) {
    // Members holding a colon are taken as qualified; a bare member becomes "<manifest>:<member>",
    // except in the application's manifest, whose names stay bare. In "opener", "allow-open-url"
    // becomes "opener:allow-open-url".
    if (member.find(':') != std::string::npos || manifest == app_manifest_name) return member;
    return manifest + ":" + member;
}

Result<> resolve(const AccessTables& tables, const std::string& identifier, int depth,
                 std::vector<ResolvedEntry>& out) {
    // depth counts set nesting; a chain deeper than max_set_depth fails instead of recursing
    // without end.
    if (depth > max_set_depth) return failf("permission set `{}` nests too deeply", identifier);
    // Splits at the last colon: "core:path:default" gives manifest "core:path" and name "default";
    // no colon means the application's manifest.
    const size_t colon = identifier.rfind(':');
    const std::string manifest_name =
        colon == std::string::npos ? std::string(app_manifest_name) : identifier.substr(0, colon);
    const std::string name = colon == std::string::npos ? identifier : identifier.substr(colon + 1);
    auto manifest = tables.manifests.find(manifest_name);
    if (manifest == tables.manifests.end()) return failf("unknown permission `{}`", identifier);
    const PermissionTable& table = manifest->second;

    const std::vector<std::string>* members = nullptr;
    if (name == "default" && table.default_set) members = &table.default_set->members;
    // A named set takes precedence over the default set when both match the name.
    if (auto set = table.sets.find(name); set != table.sets.end()) members = &set->second;
    if (members) {
        for (const std::string& member : *members) {
            // The first failing member ends resolution; entries already appended remain in out.
            auto r = resolve(tables, qualify(manifest_name, member), depth + 1, out);
            if (!r) return r;
        }
        return {};
    }
    // Neither a set nor a default: the name must be a plain entry, which is also where "default"
    // of a manifest without a default set ends up.
    auto entry = table.permissions.find(name);
    if (entry == table.permissions.end()) return failf("unknown permission `{}`", identifier);
    out.push_back({manifest_name, &entry->second});
    return {};
}

// Compiles in order; the first bad pattern fails the whole list.
Result<std::vector<GlobPattern>> compile_all(const std::vector<std::string>& texts) {
    std::vector<GlobPattern> patterns;
    for (const std::string& text : texts) {
        auto p = GlobPattern::compile(text);
        if (!p) return fail(p.error());
        patterns.push_back(std::move(*p));
    }
    return patterns;
}

// The grants one capability gives each command it names: a local one and one per URL pattern.
Result<std::vector<CommandGrant>> grants_of(const Capability& capability) {
    auto windows = compile_all(capability.windows);
    if (!windows) return fail(windows.error());
    auto webviews = compile_all(capability.webviews);
    if (!webviews) return fail(webviews.error());
    auto urls = compile_all(capability.remote_urls);
    if (!urls) return fail(urls.error());

    std::vector<CommandGrant> grants;
    // Every grant shares the window and web-view patterns. With local off and no URLs the list is
    // empty, so the capability's commands gain no grants.
    CommandGrant base{CommandGrant::Origin::Local, std::nullopt, *windows, *webviews};
    if (capability.local) grants.push_back(base);
    for (GlobPattern& url : *urls) {
        CommandGrant remote = base;
        remote.origin = CommandGrant::Origin::Remote;
        remote.url_pattern = std::move(url);
        grants.push_back(std::move(remote));
    }
    return grants;
}

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view subject) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const GlobPattern& p) { return p.matches(subject); });
}

bool admits(const CommandGrant& grant, const CallingPage& page) {
    // Local grants admit only local pages; remote grants admit only non-local pages whose URL
    // matches their pattern.
    const bool origin_ok =
        grant.origin == CommandGrant::Origin::Local
            ? page.local
            : !page.local && grant.url_pattern && grant.url_pattern->matches(page.url);
    // An empty windows list matches no label, so such a grant never admits a page.
    if (!origin_ok || !any_matches(grant.windows, page.window_label)) return false;
    return grant.webviews.empty() || any_matches(grant.webviews, page.webview_label);
}

bool any_admits(const std::map<std::string, std::vector<CommandGrant>>& table,
                const std::string& key, const CallingPage& page) {
    auto it = table.find(key);
    if (it == table.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const CommandGrant& g) { return admits(g, page); });
}

void add_grants(std::map<std::string, std::vector<CommandGrant>>& table, const std::string& key,
                const std::vector<CommandGrant>& grants, std::optional<uint64_t> scope_key) {
    // operator[] creates the key's list even when no grants are added to it.
    auto& list = table[key];
    for (CommandGrant grant : grants) {
        grant.scope_key = scope_key;
        list.push_back(std::move(grant));
    }
}

}  // namespace

PermissionState::PermissionState(AccessTables tables) : tables_(std::move(tables)) {
    // Moves past every existing scope key: keys 3 and 7 leave the next key at least 8.
    for (const auto& [key, scope] : tables_.grants.command_scopes)
        next_scope_key_ = std::max(next_scope_key_, key + 1);
}

Result<> PermissionState::add_capability(const Capability& capability) {
    // Patterns are compiled before the lock is taken, and a bad one leaves the tables unchanged.
    auto grants = grants_of(capability);
    if (!grants) return fail(grants.error());

    std::lock_guard lock(mutex_);
    std::vector<ResolvedEntry> entries;
    // Every identifier is resolved before any grant is added, so an unknown permission leaves the
    // grant table as it was.
    for (const std::string& identifier : capability.permissions) {
        auto r = resolve(tables_, identifier, 0, entries);
        if (!r) return failf("capability `{}`: {}", capability.identifier, r.error().text());
    }
    for (const ResolvedEntry& resolved : entries) {
        const PermissionEntry& entry = *resolved.entry;
        std::optional<uint64_t> scope_key;
        // A scope gets a key only when its entry also names commands; a scope-only entry such as
        // the opener's "allow-default-urls" adds nothing here.
        if (entry.scope && !(entry.allow.empty() && entry.deny.empty())) {
            scope_key = next_scope_key_++;
            using Values = std::vector<nlohmann::json>;
            // A missing allow or deny list is stored as an empty one.
            tables_.grants.command_scopes[*scope_key] = {entry.scope->allow.value_or(Values{}),
                                                         entry.scope->deny.value_or(Values{})};
        }
        for (const std::string& command : entry.allow)
            add_grants(tables_.grants.allowed, command_key(resolved.manifest, command), *grants,
                       scope_key);
        for (const std::string& command : entry.deny)
            add_grants(tables_.grants.denied, command_key(resolved.manifest, command), *grants,
                       scope_key);
    }
    return {};
}

// Deny wins: a page admitted by any deny grant is refused even when an allow grant also admits it,
// and a key with no grants at all is refused.
Result<> PermissionState::check(std::string_view command_key, const CallingPage& page) const {
    const std::string key(command_key);
    std::lock_guard lock(mutex_);
    if (!any_admits(tables_.grants.denied, key, page) &&
        any_admits(tables_.grants.allowed, key, page))
        return {};
    return failf("Command {} not allowed by ACL", key);
}

GrantTable PermissionState::grants() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so callers never see the table while add_capability is
    // changing it.
    return tables_.grants;
}

bool PermissionState::own_manifest() const {
    std::lock_guard lock(mutex_);
    return tables_.own_manifest;
}

}  // namespace shell::acl
