/*
 * Creates a temporary folder tree standing in for a user's home and XDG folders, and builds the
 * environment a child process gets for it. create makes the tree under the system temp folder. env
 * merges the current environment (without proxy variables), then the tree's paths, then the
 * set_env overrides, so later layers win. The destructor removes the tree unless the object was
 * moved from.
 */
#include "tests/support/temp_home.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <utility>

#include <fmt/format.h>

extern char** environ;

namespace vexa::testing {

namespace fs = std::filesystem;

namespace {

bool is_proxy_variable(std::string_view name) {
    static constexpr std::string_view names[] = {
        "http_proxy", "https_proxy", "all_proxy", "ftp_proxy", "no_proxy",
        "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "FTP_PROXY", "NO_PROXY"};
    for (auto n : names)
        if (n == name) return true;
    return false;
}

// "$HOME/x" for a folder under home, else the absolute path, as xdg-user-dirs writes it.
std::string user_dirs_value(const fs::path& folder, const fs::path& home) {
    auto rel = folder.lexically_relative(home);
    // Example: with home /t/home, /t/home/Downloads gives "$HOME/Downloads", while /t/dl gives the
    // relative path "../dl" and so stays "/t/dl".
    if (!rel.empty() && *rel.begin() != "..") return "$HOME/" + rel.string();
    return folder.string();
}

}  // namespace

shell::Result<TempHome> TempHome::create() {
    std::string tmpl = (fs::path(g_get_tmp_dir()) / "vexa-home-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so tmpl then holds the created folder's name.
    if (!mkdtemp(tmpl.data())) return shell::failf("mkdtemp {}: {}", tmpl, std::strerror(errno));
    // The object owns the root from here, so an error below still removes what was made.
    TempHome made{fs::path(tmpl)};
    std::error_code ec;
    for (const auto& dir : {made.home(), made.config(), made.data(), made.cache(), made.state()}) {
        fs::create_directories(dir, ec);
        if (ec) return shell::failf("cannot create {}: {}", dir.string(), ec.message());
    }
    // The runtime folder is made apart from the others because it also needs its mode set.
    fs::create_directory(made.runtime(), ec);
    // The XDG base-directory rules want the runtime folder private to the user.
    if (ec || ::chmod(made.runtime().c_str(), 0700) != 0)
        return shell::failf("cannot create {}", made.runtime().string());
    return made;
}

// The moved-from root becomes empty, which its destructor treats as owning nothing.
TempHome::TempHome(TempHome&& other) noexcept
    : root_(std::exchange(other.root_, {})), overrides_(std::move(other.overrides_)) {}

TempHome::~TempHome() {
    if (root_.empty()) return;
    std::error_code ec;
    // Folders a test made read-only must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(root_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Symlinks are skipped, so no permissions are changed outside the tree.
        if (!it->is_symlink(ec) && it->is_directory(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(root_, ec);
}

shell::Result<void> TempHome::write_user_dirs(std::optional<fs::path> downloads) {
    std::string text = "# written by the test harness\n";
    text += fmt::format("XDG_DESKTOP_DIR=\"{}\"\n", user_dirs_value(home() / "Desktop", home()));
    if (downloads) {
        std::error_code ec;
        fs::create_directories(*downloads, ec);
        if (ec) return shell::failf("cannot create {}: {}", downloads->string(), ec.message());
        text += fmt::format("XDG_DOWNLOAD_DIR=\"{}\"\n", user_dirs_value(*downloads, home()));
    }
    // trunc makes a second call replace the file rather than add to it.
    std::ofstream out(config() / "user-dirs.dirs", std::ios::trunc);
    out << text;
    out.close();
    // The stream is checked after close, so a failed final write is also caught.
    if (!out) return shell::fail("cannot write user-dirs.dirs");
    return {};
}

void TempHome::set_env(const std::string& name, std::optional<std::string> value) {
    // A stored nullopt still overrides: env() then leaves that variable out, even if the process
    // has it.
    overrides_[name] = std::move(value);
}

std::vector<std::string> TempHome::env() const {
    std::map<std::string, std::optional<std::string>> vars;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        std::string name(entry.substr(0, eq));
        // Proxy variables are dropped here, and they come back only through set_env.
        if (is_proxy_variable(name)) continue;
        vars[name] = std::string(entry.substr(eq + 1));
    }
    vars["HOME"] = home().string();
    vars["XDG_CONFIG_HOME"] = config().string();
    vars["XDG_DATA_HOME"] = data().string();
    vars["XDG_CACHE_HOME"] = cache().string();
    vars["XDG_STATE_HOME"] = state().string();
    vars["XDG_RUNTIME_DIR"] = runtime().string();
    // Overrides come last, so they can replace even HOME and the XDG entries.
    for (const auto& [name, value] : overrides_) vars[name] = value;

    std::vector<std::string> out;
    // std::map yields the entries sorted by name, so the output order is stable.
    for (const auto& [name, value] : vars)
        if (value) out.push_back(name + "=" + *value);
    return out;
}

}  // namespace vexa::testing
