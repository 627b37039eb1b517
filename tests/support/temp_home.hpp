#pragma once
// A fresh home for one run of the program: HOME and the XDG folders point into a temporary
// folder, so a test sees only what it put there and leaves nothing behind.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/support/error.hpp"

namespace vexa::testing {

class TempHome {
  public:
    // Makes the folders; the whole tree is removed when the last owner goes.
    static shell::Result<TempHome> create();
    ~TempHome();
    TempHome(TempHome&& other) noexcept;
    TempHome& operator=(TempHome&&) = delete;
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path config() const { return root_ / "config"; }
    std::filesystem::path data() const { return root_ / "data"; }
    std::filesystem::path cache() const { return root_ / "cache"; }
    std::filesystem::path state() const { return root_ / "state"; }
    std::filesystem::path runtime() const { return root_ / "runtime"; }

    // The usual Downloads folder, $HOME/Downloads.
    std::filesystem::path default_downloads() const { return home() / "Downloads"; }

    // Writes $XDG_CONFIG_HOME/user-dirs.dirs. With a folder, its XDG_DOWNLOAD_DIR entry names
    // it (as "$HOME/..." when it lies under the home folder) and the folder is created; without
    // one, the file exists but has no XDG_DOWNLOAD_DIR entry.
    shell::Result<void> write_user_dirs(std::optional<std::filesystem::path> downloads);
    shell::Result<void> write_user_dirs() { return write_user_dirs(default_downloads()); }

    // An extra variable for the child, or one replaced; an empty optional removes it.
    void set_env(const std::string& name, std::optional<std::string> value);

    // The current environment with HOME and the XDG folders replaced and proxies removed (the
    // program talks to loopback fixtures only), as "NAME=value" entries for a child process.
    std::vector<std::string> env() const;

  private:
    explicit TempHome(std::filesystem::path root) : root_(std::move(root)) {}
    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> overrides_;
};

}  // namespace vexa::testing
