#pragma once
// The destination proposed for a download before the handler has its say.

#include <filesystem>
#include <string_view>

namespace shell::webview {

// The last plain component of the engine's suggested name inside `folder`; "download" when the
// suggestion has none (empty, "/", "..").
std::filesystem::path proposed_destination(const std::filesystem::path& folder,
                                           std::string_view suggested);

}  // namespace shell::webview
