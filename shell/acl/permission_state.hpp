#pragma once
// The shell's permission state: the access tables it was built with, extended at run time by
// capabilities, and the check that every invoked command passes before its handler runs.
// Thread-safe: capabilities are added on the main thread while checks may come from anywhere.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/acl/capability.hpp"
#include "shell/acl/grants.hpp"
#include "shell/support/error.hpp"

namespace shell::acl {

struct CallingPage {
    std::string url;     // the web view's current URL
    bool local = false;  // served from the embedded assets
    std::string window_label;
    std::string webview_label;
};

class PermissionState {
  public:
    explicit PermissionState(AccessTables tables);

    // Resolves every permission of the capability against the manifests and adds its grants;
    // adds nothing when one identifier or pattern is bad.
    Result<> add_capability(const Capability& capability);

    // Succeeds when a grant under the key admits the page and no denial under it does;
    // otherwise fails with "Command <key> not allowed by ACL".
    Result<> check(std::string_view command_key, const CallingPage& page) const;

    GrantTable grants() const;
    bool own_manifest() const;

  private:
    mutable std::mutex mutex_;
    AccessTables tables_;
    uint64_t next_scope_key_ = 0;
};

}  // namespace shell::acl
