#pragma once
// The release feed as the maker's server serves it, for the loopback build: the TLS files the
// build trusts (its CA file is the one written here), an HTTPS server on the feed port, and
// packages signed with the real minisign tool, by the build's own key or by another.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/support/error.hpp"
#include "tests/support/https_fixture.hpp"
#include "tests/support/pki.hpp"

namespace vexa::testing {

inline constexpr std::string_view feed_path = "/api/desktop-updates/latest.json";
inline constexpr std::string_view feed_target = "linux-x86_64-appimage";

class UpdateFeed {
  public:
    // Writes the TLS files into the build's key folder and listens on the feed port. Until a
    // feed is set, the feed path answers 404.
    static shell::Result<std::unique_ptr<UpdateFeed>> start();
    ~UpdateFeed();
    UpdateFeed(const UpdateFeed&) = delete;
    UpdateFeed& operator=(const UpdateFeed&) = delete;

    HttpsFixture& server() { return *server_; }
    const std::filesystem::path& work_dir() const { return work_; }

    // The secret key the loopback build's public key belongs to.
    static std::filesystem::path build_key();
    // A fresh key pair of no concern to the build; gives its secret key file.
    shell::Result<std::filesystem::path> make_other_key();

    // Base64 of the text of the .minisig file that `minisign -S` makes for bytes.
    shell::Result<std::string> sign(const std::string& bytes,
                                    const std::filesystem::path& key = build_key());

    // Serves bytes at /packages/<name>; gives the URL.
    std::string serve_package(const std::string& name, std::string bytes);

    // Answers the feed path with this route, or with a release record for the AppImage target.
    void serve_feed(HttpsRoute route);
    void serve_release(const std::string& version, const std::string& package_url,
                       const std::string& signature);

    // The requests for the feed path so far.
    std::vector<SeenRequest> feed_requests() const;

  private:
    UpdateFeed() = default;

    std::filesystem::path work_;
    std::unique_ptr<HttpsFixture> server_;
    int signed_ = 0;
};

}  // namespace vexa::testing
