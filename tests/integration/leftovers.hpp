#pragma once
// What a run of the program leaves on disk: the temporary folder it is given (TMPDIR) and the
// folders of its tray icons in its place under the runtime folder.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_home.hpp"

namespace vexa::testing {

// The program's place for tray icon files ("com.vexa.client" is the build's identifier).
inline std::filesystem::path tray_icon_place(const TempHome& home) {
    return home.runtime() / "com.vexa.client" / "tray-icons";
}

// A temporary folder of the run's own, handed to the program as TMPDIR.
inline std::filesystem::path give_private_tmp(TempHome& home) {
    auto tmp = home.root() / "tmp";
    std::filesystem::create_directories(tmp);
    home.set_env("TMPDIR", tmp.string());
    return tmp;
}

// Everything below folder, as paths relative to it, sorted.
inline std::vector<std::string> entries_under(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        out.push_back(it->path().lexically_relative(folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

// The run folders in the tray icon place (one per run that has not been cleaned up).
inline std::vector<std::string> tray_icon_runs(const TempHome& home) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tray_icon_place(home), ec))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

inline std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += "  " + item + "\n";
    return out.empty() ? "  (nothing)\n" : out;
}

}  // namespace vexa::testing
