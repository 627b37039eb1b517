#pragma once
// Serves the embedded assets under kAssetScheme from an AssetSource.

#include <webkit2/webkit2.h>

#include "shell/webview/web_context.hpp"

namespace shell::webview {

// Registers the scheme on the context and marks it secure and CORS-enabled, so pages served from it
// are a secure context and may fetch their own assets.
void register_asset_scheme(WebKitWebContext* context, AssetSource assets);

}  // namespace shell::webview
