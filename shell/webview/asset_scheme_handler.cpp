/*
 * Registers serve as the handler of the asset scheme and answers each request with either the
 * asset's bytes or a plain-text 404. The AssetSource is handed over to GLib, which frees it
 * through the destroy callback when the scheme registration goes. serve normalizes the path, looks
 * the asset up only for the asset host, and passes the bytes to finish, which wraps them in a
 * stream response.
 */
#include "shell/webview/asset_scheme_handler.hpp"

#include <string>

#include "shell/core/glib_handover.hpp"
#include "shell/support/asset_scheme.hpp"
#include "shell/webview/asset_content.hpp"

namespace shell::webview {

namespace {

void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view type,
            GBytes* body) {
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body));
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
    // A string_view need not end in NUL, so it is copied into a string to get a C string.
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(type).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

bool is_asset_host(WebKitURISchemeRequest* request) {
    GUriPtr uri(g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr));
    if (!uri) return false;
    const char* host = g_uri_get_host(uri.get());
    // A URI without an authority has no host; it counts as foreign rather than matching.
    return host != nullptr && std::string_view(host) == kAssetHost;
}

void serve(WebKitURISchemeRequest* request, gpointer data) noexcept {
    const auto& assets = *static_cast<AssetSource*>(data);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string path = asset_path(raw_path ? raw_path : "");
    std::optional<std::vector<uint8_t>> bytes;
    // A request for another host, or an empty AssetSource, gets the same 404 as a missing asset.
    if (is_asset_host(request) && assets) bytes = assets(path);
    if (!bytes) {
        static constexpr std::string_view kMissing = "not found";
        // The text has static storage, so GBytes can point at it without a copy.
        GBytesPtr body(g_bytes_new_static(kMissing.data(), kMissing.size()));
        finish(request, 404, "Not Found", "text/plain; charset=utf-8", body.get());
        return;
    }
    // g_bytes_new copies the data, so the vector may go once this function returns.
    GBytesPtr body(g_bytes_new(bytes->data(), bytes->size()));
    finish(request, 200, "OK", content_type_for(path), body.get());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, AssetSource assets) {
    const std::string scheme(kAssetScheme);
    auto source = hand_over<AssetSource>(std::move(assets));
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, source.data,
                                           source.destroy);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace shell::webview
