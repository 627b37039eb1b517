/*
 * Maps a request path of the asset scheme to an asset path and picks the response's content type
 * from that path's extension.
 */
#include "shell/webview/asset_content.hpp"

#include <array>
#include <utility>

namespace shell::webview {

std::string asset_path(std::string_view request_path) {
    if (request_path.empty() || request_path == "/") return "/index.html";
    // "app.js" becomes "/app.js", so every asset path starts with a slash.
    if (request_path.front() != '/') return "/" + std::string(request_path);
    return std::string(request_path);
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".wasm", "application/wasm"},
    }};
    auto slash = path.rfind('/');
    // Only the last component is searched for a dot, so "/a.b/file" has no extension.
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        auto ext = name.substr(dot);
        for (const auto& [suffix, type] : kTypes) {
            // The comparison is exact and case-sensitive: "/logo.PNG" and "/x.tar.gz" both fall
            // through to application/octet-stream.
            if (ext == suffix) return type;
        }
    }
    return "application/octet-stream";
}

}  // namespace shell::webview
