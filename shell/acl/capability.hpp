#pragma once
// A capability: a set of permissions granted to pages of given origins in given windows.

#include <string>
#include <vector>

namespace shell::acl {

struct Capability {
    std::string identifier;
    std::string description;
    bool local = false;                    // pages served from the embedded assets
    std::vector<std::string> remote_urls;  // glob patterns over page URLs
    std::vector<std::string> windows;      // glob patterns over window labels
    std::vector<std::string> webviews;     // glob patterns over web-view labels
    // "entry" of the application's manifest, "manifest:entry", or "manifest:default".
    std::vector<std::string> permissions;
};

}  // namespace shell::acl
