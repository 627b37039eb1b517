#pragma once
// How a request of the embedded-asset scheme maps to an asset and its content type.

#include <string>
#include <string_view>

namespace shell::webview {

// The asset path for a request path: "/" (or nothing) is the front page "/index.html".
std::string asset_path(std::string_view request_path);

// The content type by the path's extension; unknown extensions are "application/octet-stream".
std::string_view content_type_for(std::string_view path);

}  // namespace shell::webview
