/*
 * Picks a download's destination in a folder from the engine's suggested name, falling back to
 * "download" when there is no usable name.
 */
#include "shell/webview/download_name.hpp"

namespace shell::webview {

std::filesystem::path proposed_destination(const std::filesystem::path& folder,
                                           std::string_view suggested) {
    // "a/b.txt" gives "b.txt"; "dir/" gives an empty name.
    auto name = std::filesystem::path(suggested).filename();
    if (name.empty() || name == "." || name == "..") name = "download";
    return folder / name;
}

}  // namespace shell::webview
