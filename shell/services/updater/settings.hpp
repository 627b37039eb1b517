#pragma once
// What an updater is configured with. Everything arrives as data: the shell knows no product.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/support/error.hpp"
#include "shell/support/semver.hpp"

namespace shell::updater {

// How long the transport waits. The feed is small, so it gets one deadline for the whole request
// (connection, TLS, redirects, headers and body); a package may be large and the line slow, so its
// download fails only when fewer than PACKAGE_MIN_PROGRESS_BYTES arrive in a window of
// PACKAGE_STALL_TIMEOUT.
inline constexpr std::chrono::seconds FEED_DEADLINE{30};
inline constexpr std::chrono::seconds PACKAGE_STALL_TIMEOUT{30};
inline constexpr std::size_t PACKAGE_MIN_PROGRESS_BYTES = 16 * 1024;

struct UpdaterSettings {
    std::string pubkey_base64;           // base64 of a minisign public-key file
    std::vector<std::string> endpoints;  // release feed URLs, tried in order
    semver::Version current_version;
    std::string ca_file;        // PEM file trusted besides the system store; empty: the store alone
    std::string appimage_path;  // the running AppImage; empty when APPIMAGE is unset
    std::vector<std::string> targets;  // names looked up in a release's "platforms", in order
    std::string user_agent;
    std::size_t max_feed_bytes = 4 * 1024 * 1024;
    std::size_t max_package_bytes = 512 * 1024 * 1024;
    std::chrono::milliseconds feed_deadline = FEED_DEADLINE;
    std::chrono::milliseconds package_stall_timeout = PACKAGE_STALL_TIMEOUT;
    std::size_t package_min_progress_bytes = PACKAGE_MIN_PROGRESS_BYTES;
};

// Fills pubkey_base64 and endpoints from the service's plugin settings
// ({"endpoints": [...], "pubkey": "..."}); the other members keep their values from `base`.
Result<UpdaterSettings> settings_from_plugin_json(const nlohmann::json& config,
                                                  UpdaterSettings base = {});

}  // namespace shell::updater
