#pragma once
// What an updater is configured with. Everything arrives as data: the shell knows no product.

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/support/error.hpp"
#include "shell/support/semver.hpp"

namespace shell::updater {

struct UpdaterSettings {
    std::string pubkey_base64;           // base64 of a minisign public-key file
    std::vector<std::string> endpoints;  // release feed URLs, tried in order
    semver::Version current_version;
    std::string ca_file;  // PEM file to trust instead of the system store; empty: system store
    std::string appimage_path;         // the running AppImage; empty when APPIMAGE is unset
    std::vector<std::string> targets;  // names looked up in a release's "platforms", in order
    std::string user_agent;
    std::size_t max_feed_bytes = 4 * 1024 * 1024;
    std::size_t max_package_bytes = 512 * 1024 * 1024;
};

// Fills pubkey_base64 and endpoints from the service's plugin settings
// ({"endpoints": [...], "pubkey": "..."}); the other members keep their values from `base`.
Result<UpdaterSettings> settings_from_plugin_json(const nlohmann::json& config,
                                                  UpdaterSettings base = {});

}  // namespace shell::updater
