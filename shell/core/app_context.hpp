#pragma once
// The application context: the build-time record the shell is built with. The application
// fills it; the shell owns it for the whole run and reads it at build and at every invoke.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/acl/grants.hpp"
#include "shell/support/error.hpp"
#include "shell/support/semver.hpp"

namespace shell {

// Packaging values. Only the icon list is the application's; the rest are stock values for
// packages of other platforms and have no effect at run time.
struct BundleSettings {
    bool active = true;
    std::string targets = "all";
    std::vector<std::string> icons;
    std::string rpm_release = "1";
    std::string macos_minimum_system_version = "10.13";
    std::string ios_minimum_system_version = "15.0";
    int android_min_sdk_version = 24;
    int dmg_window_width = 660, dmg_window_height = 400;
    std::pair<int, int> dmg_app_position{180, 170};
    std::pair<int, int> dmg_applications_folder_position{480, 170};

    friend bool operator==(const BundleSettings&, const BundleSettings&) = default;
};

// Service name to that service's settings; each service looks up its own entry.
using PluginSettings = std::unordered_map<std::string, nlohmann::json>;

struct AppSettings {
    std::string product_name;
    std::string version;  // as written
    std::string identifier;
    std::string frontend_dist;
    BundleSettings bundle;
    PluginSettings plugins;

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// The embedded front end: stored (typically compressed) files by exact path, decoded anew at
// each lookup, plus the content-security hashes of its pages.
class AssetTable {
  public:
    struct Entry {
        std::string_view path;
        std::span<const uint8_t> stored;  // constant data, referred to in place
    };
    // Turns stored bytes into the file's bytes; nothing when they do not decode.
    using Decoder = std::optional<std::vector<uint8_t>> (*)(std::span<const uint8_t> stored);

    AssetTable(std::vector<Entry> entries, Decoder decode, std::vector<std::string> global_csp = {},
               std::map<std::string, std::vector<std::string>, std::less<>> page_csp = {});

    std::optional<std::vector<uint8_t>> get(std::string_view path) const;
    std::vector<std::pair<std::string_view, std::span<const uint8_t>>> list() const;
    // The hashes listed for the page, followed by those for all pages.
    std::vector<std::string> csp_hashes(std::string_view path) const;

  private:
    std::vector<Entry> entries_;
    Decoder decode_;
    std::vector<std::string> global_csp_;
    std::map<std::string, std::vector<std::string>, std::less<>> page_csp_;
};

struct AppIdentity {
    std::string name;
    semver::Version version;
    std::string_view authors;  // constant texts, referred to in place
    std::string_view description;
    std::string_view package_name;

    friend bool operator==(const AppIdentity&, const AppIdentity&) = default;
};

// Straight-alpha RGBA, row after row from the top.
struct DefaultWindowIcon {
    int width = 0, height = 0;
    std::span<const uint8_t> rgba;
};

struct AppContext {
    AppSettings settings;
    std::unique_ptr<AssetTable> assets;
    AppIdentity identity;
    DefaultWindowIcon default_window_icon;
    acl::AccessTables access;
};

}  // namespace shell
