/*
 * Assembles the shell's application context from compiled-in constants plus two per-build values:
 * the app settings, the asset table moved onto the heap, the parsed identity, the default window
 * icon and the access tables from build_access_tables.
 */
#include "context/app_context.hpp"

#include <memory>
#include <string>
#include <utility>

#include "context/access_tables.hpp"
#include "context/fatal.hpp"
#include "context/window_icon.hpp"

namespace vexa {

namespace {

constexpr std::string_view product = "vexa";
constexpr std::string_view version_text = "0.1.10";

// Only the identifier and the updater public key come from the build settings; the updater's
// endpoint list is an empty array.
shell::AppSettings settings_of(const ContextSettings& build) {
    shell::AppSettings s;
    s.product_name = std::string(product);
    s.version = std::string(version_text);
    s.identifier = std::string(build.identifier);
    s.frontend_dist = "../ui";
    s.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                      "icons/icon.icns", "icons/icon.ico"};
    s.plugins.emplace("deep-link", nlohmann::json{{"desktop", {{"schemes", {"vexa"}}}}});
    s.plugins.emplace("updater", nlohmann::json{{"endpoints", nlohmann::json::array()},
                                                {"pubkey", std::string(build.updater_pubkey)}});
    return s;
}

shell::AppIdentity identity() {
    auto version = shell::semver::Version::parse(version_text);
    // A parse failure here stops the process through context_build_failed, which never returns, so
    // the dereference below only runs on success.
    if (!version) context_build_failed("version 0.1.10", version.error().text());
    return {std::string(product), std::move(*version), "vexa", "vexa desktop app", "vexa-desktop"};
}

}  // namespace

shell::AppContext build_app_context(shell::AssetTable assets, const ContextSettings& settings) {
    shell::AppContext context;
    context.settings = settings_of(settings);
    context.assets = std::make_unique<shell::AssetTable>(std::move(assets));
    context.identity = identity();
    // A square icon of window_icon_size on each side, its pixels taken from window_icon_rgba.
    context.default_window_icon = {window_icon_size, window_icon_size, window_icon_rgba()};
    context.access = build_access_tables();
    return context;
}

}  // namespace vexa
