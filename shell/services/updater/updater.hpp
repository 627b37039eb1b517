#pragma once
// The application updater: reads a release feed, and downloads, verifies and installs a newer
// release over the running AppImage. Its calls block; run them on a worker thread.

#include <optional>
#include <string>
#include <vector>

#include "shell/services/updater/minisign.hpp"
#include "shell/services/updater/release_feed.hpp"
#include "shell/services/updater/settings.hpp"
#include "shell/support/error.hpp"

namespace shell::updater {

class Updater {
  public:
    // Nothing when the feed answers 204 or offers a version that is not greater than the
    // running one: downgrades and reinstalls are never offered.
    Result<std::optional<Release>> check() const;

    Result<> download_and_install(const Release& release) const;

    const UpdaterSettings& settings() const { return settings_; }

  private:
    friend class UpdaterBuilder;
    Updater(UpdaterSettings settings, PublicKey key) : settings_(std::move(settings)), key_(key) {}

    Result<std::optional<Release>> check_endpoint(const std::string& url) const;

    UpdaterSettings settings_;
    PublicKey key_;
};

class UpdaterBuilder {
  public:
    explicit UpdaterBuilder(UpdaterSettings settings) : settings_(std::move(settings)) {}

    // Replaces the endpoint list; refuses the whole list when one entry is not an https URL.
    Result<> set_endpoints(std::vector<std::string> endpoints);

    // Fails without endpoints, with a non-https endpoint or with an unusable public key.
    Result<Updater> build() const;

  private:
    UpdaterSettings settings_;
};

// "https" endpoints only: the feed decides what gets installed, so it must not be spoofable.
Result<> check_endpoint_scheme(const std::string& endpoint);

}  // namespace shell::updater
