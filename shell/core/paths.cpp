/*
 * Resolves the XDG base folders from the environment, falling back under HOME, and finds a user
 * folder by reading user-dirs.dirs from the config folder and scanning it line by line.
 * parse_user_dirs gets the file text and home folder as arguments and reads no file or environment
 * itself, so user_dir only supplies those two.
 */
#include "shell/core/paths.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace shell::paths {
namespace {

std::filesystem::path home() {
    const char* h = std::getenv("HOME");
    // An unset or empty HOME gives "/", so a fallback such as ".config" becomes "/.config".
    return h && *h ? std::filesystem::path(h) : std::filesystem::path("/");
}

std::filesystem::path from_env(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    // The base-directory convention ignores relative values.
    if (v && *v == '/') return std::filesystem::path(v);
    return home() / fallback;
}

}  // namespace

std::filesystem::path config_home() {
    return from_env("XDG_CONFIG_HOME", ".config");
}
std::filesystem::path data_home() {
    return from_env("XDG_DATA_HOME", ".local/share");
}
std::filesystem::path cache_home() {
    return from_env("XDG_CACHE_HOME", ".cache");
}

Result<std::filesystem::path> parse_user_dirs(std::string_view text, std::string_view name,
                                              const std::filesystem::path& home_dir) {
    // For name "DOWNLOAD" the key is "XDG_DOWNLOAD_DIR=", matched only at the start of the line
    // after leading blanks.
    std::string key = "XDG_" + std::string(name) + "_DIR=";
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        std::string_view rest(line);
        rest.remove_prefix(start);
        if (!rest.starts_with(key)) continue;
        rest.remove_prefix(key.size());
        // The value must be quoted; a line with no closing quote is skipped and the search goes
        // on.
        if (rest.size() < 2 || rest.front() != '"') continue;
        auto close = rest.find('"', 1);
        if (close == std::string_view::npos) continue;
        std::string_view value = rest.substr(1, close - 1);
        // "$HOME/Downloads" gives home_dir / "Downloads", and "$HOME" or "$HOME/" alone gives
        // home_dir itself.
        if (value.starts_with("$HOME")) {
            value.remove_prefix(5);
            if (value.starts_with('/')) value.remove_prefix(1);
            return value.empty() ? home_dir : home_dir / std::string(value);
        }
        // Any other relative value is skipped, so a later line with the same key can still match;
        // the first usable line wins.
        if (value.starts_with('/')) return std::filesystem::path(std::string(value));
    }
    return fail("unknown path");
}

Result<std::filesystem::path> user_dir(std::string_view name) {
    std::ifstream in(config_home() / "user-dirs.dirs");
    if (!in) return fail("unknown path");
    std::stringstream text;
    text << in.rdbuf();
    return parse_user_dirs(text.str(), name, home());
}

}  // namespace shell::paths
