#include "context/access_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "shell/acl/permission_state.hpp"

namespace vexa {
namespace {

using shell::acl::AccessTables;
using shell::acl::CallingPage;
using shell::acl::Capability;
using shell::acl::CommandGrant;
using shell::acl::PermissionState;

const AccessTables& tables() {
    static const AccessTables t = build_access_tables();
    return t;
}

TEST(AccessTables, ManifestsAndEntryCounts) {
    const std::vector<std::pair<std::string, size_t>> expected = {
        {"__app-acl__", 10}, {"core", 0},         {"core:app", 4},    {"core:event", 2},
        {"core:image", 0},   {"core:menu", 0},    {"core:path", 2},   {"core:resources", 0},
        {"core:tray", 0},    {"core:webview", 0}, {"core:window", 4}, {"deep-link", 2},
        {"notification", 2}, {"opener", 3},       {"updater", 0},     {"window-state", 2}};
    std::vector<std::pair<std::string, size_t>> actual;
    for (const auto& [name, table] : tables().manifests) {
        actual.emplace_back(name, table.permissions.size());
        EXPECT_TRUE(table.sets.empty()) << name;
        EXPECT_FALSE(table.global_scope_schema) << name;
    }
    EXPECT_EQ(actual, expected);
    EXPECT_TRUE(tables().own_manifest);
}

TEST(AccessTables, OwnManifestFollowsTheRule) {
    const auto& own = tables().manifests.at("__app-acl__");
    EXPECT_FALSE(own.default_set);
    std::vector<std::string> ids;
    for (const auto& [id, entry] : own.permissions) ids.push_back(id);
    EXPECT_EQ(
        ids, (std::vector<std::string>{"allow-notify", "allow-restart-to-update", "allow-set-badge",
                                       "allow-set-tray-menu", "allow-update-ready", "deny-notify",
                                       "deny-restart-to-update", "deny-set-badge",
                                       "deny-set-tray-menu", "deny-update-ready"}));
}

TEST(AccessTables, EveryEntryButOneMapsToItsCommand) {
    int checked = 0;
    for (const auto& [manifest, table] : tables().manifests) {
        for (const auto& [id, entry] : table.permissions) {
            EXPECT_EQ(entry.identifier, id);
            if (manifest == "opener" && id == "allow-default-urls") continue;
            const bool allow = id.starts_with("allow-");
            std::string command = id.substr(allow ? 6 : 5);
            std::replace(command.begin(), command.end(), '-', '_');
            EXPECT_EQ(entry.allow, allow ? std::vector{command} : std::vector<std::string>{}) << id;
            EXPECT_EQ(entry.deny, allow ? std::vector<std::string>{} : std::vector{command}) << id;
            EXPECT_FALSE(entry.scope) << id;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 30);
    const auto& own = tables().manifests.at("__app-acl__").permissions;
    EXPECT_EQ(own.at("allow-restart-to-update").allow,
              std::vector<std::string>{"restart_to_update"});
    EXPECT_EQ(own.at("deny-set-tray-menu").deny, std::vector<std::string>{"set_tray_menu"});
}

TEST(AccessTables, OpenerDefaultUrls) {
    const auto& opener = tables().manifests.at("opener");
    const auto& entry = opener.permissions.at("allow-default-urls");
    EXPECT_TRUE(entry.allow.empty());
    EXPECT_TRUE(entry.deny.empty());
    ASSERT_TRUE(entry.scope && entry.scope->allow);
    EXPECT_FALSE(entry.scope->deny);
    EXPECT_EQ(
        nlohmann::json(*entry.scope->allow),
        nlohmann::json::parse(
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])"));
    EXPECT_EQ(opener.permissions.begin()->first, "allow-default-urls");
    EXPECT_EQ(opener.default_set->members,
              (std::vector<std::string>{"allow-open-url", "allow-default-urls"}));
}

TEST(AccessTables, DefaultSets) {
    const auto& m = tables().manifests;
    EXPECT_EQ(m.at("core").default_set->members,
              (std::vector<std::string>{
                  "core:path:default", "core:event:default", "core:window:default",
                  "core:webview:default", "core:app:default", "core:image:default",
                  "core:resources:default", "core:menu:default", "core:tray:default"}));
    EXPECT_EQ(m.at("core:app").default_set->members,
              (std::vector<std::string>{"allow-version", "allow-name"}));
    EXPECT_EQ(m.at("notification").default_set->members,
              std::vector<std::string>{"allow-is-permission-granted"});
    for (const char* empty : {"core:image", "core:menu", "core:tray", "updater"}) {
        ASSERT_TRUE(m.at(empty).default_set) << empty;
        EXPECT_TRUE(m.at(empty).default_set->members.empty()) << empty;
    }
    for (const auto& [name, table] : m) {
        if (!table.default_set) continue;
        EXPECT_EQ(table.default_set->identifier, "default");
        EXPECT_TRUE(table.default_set->description.empty());
    }
}

TEST(AccessTables, CompiledGrantsAreTheCoreDefaultSetForLocalMain) {
    const auto& grants = tables().grants;
    std::vector<std::string> keys;
    for (const auto& [key, list] : grants.allowed) {
        keys.push_back(key);
        ASSERT_EQ(list.size(), 1u) << key;
        const CommandGrant& g = list[0];
        EXPECT_EQ(g.origin, CommandGrant::Origin::Local);
        EXPECT_FALSE(g.url_pattern);
        ASSERT_EQ(g.windows.size(), 1u);
        EXPECT_EQ(g.windows[0].text(), "main");
        EXPECT_TRUE(g.webviews.empty());
        EXPECT_FALSE(g.scope_key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"plugin:app|name", "plugin:app|version",
                                              "plugin:event|emit", "plugin:path|resolve_directory",
                                              "plugin:window|is_visible", "plugin:window|title"}));
    EXPECT_TRUE(grants.denied.empty());
    EXPECT_TRUE(grants.command_scopes.empty());
    EXPECT_TRUE(grants.global_scopes.empty());
}

const CallingPage local_main{"vexa://localhost/index.html", true, "main", "main"};
const CallingPage remote_main{"http://127.0.0.1:8080/company-platform", false, "main", "main"};

Capability hosted_app() {
    return {"hosted-app",
            "",
            false,
            {"http://127.0.0.1:8080/*"},
            {"main"},
            {},
            {"allow-notify", "allow-set-badge", "allow-set-tray-menu", "allow-update-ready",
             "allow-restart-to-update", "notification:allow-is-permission-granted"}};
}

TEST(AccessTables, CompiledGrantsAdmitOnlyTheLocalPage) {
    PermissionState state(build_access_tables());
    EXPECT_TRUE(state.check("plugin:window|title", local_main));
    auto r = state.check("plugin:window|title", remote_main);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Command plugin:window|title not allowed by ACL");
}

TEST(AccessTables, HostedAppCapability) {
    PermissionState state(build_access_tables());
    ASSERT_TRUE(state.add_capability(hosted_app()));
    struct Case {
        const char* key;
        CallingPage page;
        bool allowed;
    };
    const auto in_window = [](const char* label) {
        return CallingPage{remote_main.url, false, label, "main"};
    };
    for (const Case& c : {
             Case{"notify", remote_main, true},
             Case{"set_badge", remote_main, true},
             Case{"set_tray_menu", remote_main, true},
             Case{"update_ready", remote_main, true},
             Case{"restart_to_update", remote_main, true},
             Case{"plugin:notification|is_permission_granted", remote_main, true},
             Case{"plugin:notification|notify", remote_main, false},
             Case{"plugin:opener|open_url", remote_main, false},
             Case{"plugin:window|title", remote_main, false},
             Case{"notify", local_main, false},
             Case{"notify", in_window("Main"), false},
             Case{"notify", in_window("main2"), false},
             Case{"notify", in_window(""), false},
             Case{"notify",
                  {"http://127.0.0.1:8081/company-platform", false, "main", "main"},
                  false},
             Case{"notify", {"https://127.0.0.1:8080/", false, "main", "main"}, false},
         }) {
        auto r = state.check(c.key, c.page);
        EXPECT_EQ(bool(r), c.allowed) << c.key << " " << c.page.url << " " << c.page.window_label;
        if (!r) {
            EXPECT_EQ(r.error().text(), fmt::format("Command {} not allowed by ACL", c.key));
        }
    }
    auto r = state.check("plugin:opener|open_url", remote_main);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Command plugin:opener|open_url not allowed by ACL");
}

TEST(AccessTables, UnknownPermissionFailsTheCapability) {
    PermissionState state(build_access_tables());
    Capability bad = hosted_app();
    bad.permissions.push_back("notification:allow-notify");
    EXPECT_FALSE(state.add_capability(bad));
    EXPECT_FALSE(state.check("notify", remote_main));
}

}  // namespace
}  // namespace vexa
