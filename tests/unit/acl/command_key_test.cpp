#include "shell/acl/command_key.hpp"

#include <gtest/gtest.h>

namespace shell::acl {
namespace {

TEST(CommandKey, FollowsManifestName) {
    struct Case {
        const char* manifest;
        const char* command;
        const char* key;
    };
    for (const Case& c :
         {Case{"__app-acl__", "notify", "notify"},
          Case{"core:window", "title", "plugin:window|title"},
          Case{"notification", "is_permission_granted",
               "plugin:notification|is_permission_granted"},
          Case{"core", "x", "plugin:core|x"}, Case{"my:core:thing", "x", "plugin:my:core:thing|x"}})
        EXPECT_EQ(command_key(c.manifest, c.command), c.key) << c.manifest;
}

}  // namespace
}  // namespace shell::acl
