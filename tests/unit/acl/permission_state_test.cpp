#include "shell/acl/permission_state.hpp"

#include <gtest/gtest.h>

namespace shell::acl {
namespace {

PermissionEntry allow(const std::string& id, const std::string& command) {
    return {id, {command}, {}, std::nullopt};
}

// A small generic world: the app's own manifest, a group with a default set and a nested set,
// and an aggregate manifest whose default set names the group's default set.
AccessTables sample_tables() {
    AccessTables t;
    t.own_manifest = true;
    t.manifests["__app-acl__"].permissions = {{"allow-ping", allow("allow-ping", "ping")},
                                              {"deny-ping", {"deny-ping", {}, {"ping"}, {}}}};
    PermissionTable& group = t.manifests["core:things"];
    group.permissions = {{"allow-a", allow("allow-a", "a")}, {"allow-b", allow("allow-b", "b")}};
    group.permissions["allow-scoped"] = {
        "allow-scoped", {"s"}, {}, Scope{std::vector<nlohmann::json>{{{"url", "x:*"}}}, {}}};
    group.default_set = DefaultPermissionList{"default", "", {"allow-a"}};
    group.sets["both"] = {"allow-a", "allow-b"};
    t.manifests["core"].default_set = DefaultPermissionList{"default", "", {"core:things:default"}};
    return t;
}

Capability remote_capability(std::vector<std::string> permissions) {
    return {"remote", "", false, {"https://app.test/*"}, {"main"}, {}, std::move(permissions)};
}

const CallingPage remote_main{"https://app.test/home", false, "main", "main"};
const CallingPage local_main{"vexa://localhost/index.html", true, "main", "main"};

TEST(PermissionState, NothingIsAllowedWithoutGrants) {
    PermissionState state(sample_tables());
    auto r = state.check("ping", local_main);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Command ping not allowed by ACL");
    EXPECT_TRUE(state.own_manifest());
}

TEST(PermissionState, ResolvesIdentifierForms) {
    struct Case {
        const char* identifier;
        std::vector<std::string> keys;
    };
    for (const Case& c :
         {Case{"allow-ping", {"ping"}}, Case{"core:things:allow-b", {"plugin:things|b"}},
          Case{"core:things:default", {"plugin:things|a"}},
          Case{"core:things:both", {"plugin:things|a", "plugin:things|b"}},
          Case{"core:default", {"plugin:things|a"}}}) {
        PermissionState state(sample_tables());
        ASSERT_TRUE(state.add_capability(remote_capability({c.identifier}))) << c.identifier;
        GrantTable grants = state.grants();
        std::vector<std::string> keys;
        for (const auto& [key, list] : grants.allowed) keys.push_back(key);
        EXPECT_EQ(keys, c.keys) << c.identifier;
        for (const std::string& key : c.keys) EXPECT_TRUE(state.check(key, remote_main)) << key;
    }
}

TEST(PermissionState, GrantAdmitsOnlyItsOriginAndWindow) {
    PermissionState state(sample_tables());
    ASSERT_TRUE(state.add_capability(remote_capability({"allow-ping"})));
    struct Case {
        CallingPage page;
        bool allowed;
    };
    for (const Case& c :
         {Case{remote_main, true}, Case{{"https://app.test/", false, "main", "other"}, true},
          Case{local_main, false}, Case{{"https://app.test/home", true, "main", "main"}, false},
          Case{{"https://evil.test/home", false, "main", "main"}, false},
          Case{{"https://app.test/home", false, "Main", "main"}, false},
          Case{{"https://app.test/home", false, "main2", "main"}, false},
          Case{{"https://app.test/home", false, "", "main"}, false}})
        EXPECT_EQ(bool(state.check("ping", c.page)), c.allowed)
            << c.page.url << " " << c.page.window_label;
}

TEST(PermissionState, LocalCapabilityAndWebviewPatterns) {
    PermissionState state(sample_tables());
    Capability cap{"local", "", true, {}, {"*"}, {"view-?"}, {"allow-ping"}};
    ASSERT_TRUE(state.add_capability(cap));
    EXPECT_TRUE(state.check("ping", {"", true, "any", "view-1"}));
    EXPECT_FALSE(state.check("ping", {"", true, "any", "view-10"}));
    EXPECT_FALSE(state.check("ping", {"https://app.test/", false, "any", "view-1"}));
}

TEST(PermissionState, DenialWins) {
    PermissionState state(sample_tables());
    ASSERT_TRUE(state.add_capability(remote_capability({"allow-ping"})));
    ASSERT_TRUE(state.add_capability(remote_capability({"deny-ping"})));
    auto r = state.check("ping", remote_main);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Command ping not allowed by ACL");
}

TEST(PermissionState, ScopedEntryGetsAScopeKey) {
    PermissionState state(sample_tables());
    ASSERT_TRUE(state.add_capability(remote_capability({"core:things:allow-scoped"})));
    GrantTable grants = state.grants();
    const CommandGrant& grant = grants.allowed.at("plugin:things|s").at(0);
    ASSERT_TRUE(grant.scope_key);
    EXPECT_EQ(grants.command_scopes.at(*grant.scope_key).allow.at(0)["url"], "x:*");
}

TEST(PermissionState, BadCapabilityAddsNothing) {
    for (const Capability& cap :
         {remote_capability({"allow-ping", "allow-nothing"}),
          remote_capability({"allow-ping", "nowhere:allow-ping"}),
          remote_capability({"allow-ping", "core:things:deny-a"}),
          Capability{"bad", "", false, {"https://app.test/["}, {"main"}, {}, {"allow-ping"}}}) {
        PermissionState state(sample_tables());
        auto r = state.add_capability(cap);
        ASSERT_FALSE(r);
        EXPECT_FALSE(r.error().text().empty());
        EXPECT_TRUE(state.grants().allowed.empty());
    }
}

}  // namespace
}  // namespace shell::acl
