#pragma once
// The web engine context every shell window shares: persistent website data (cookies survive a
// restart), the embedded-asset scheme "app://localhost/<path>", and the download fan-out.
// Main-thread only; it must outlive the windows built on it.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/core/gobject_ptr.hpp"
#include "shell/core/signal_connection.hpp"
#include "shell/support/error.hpp"

namespace shell::webview {

// The bytes of an embedded asset by its path ("/index.html"), or nullopt when there is none.
using AssetSource = std::function<std::optional<std::vector<uint8_t>>(std::string_view path)>;

struct WebContextOptions {
    std::filesystem::path data_dir;   // website data, including the cookie database
    std::filesystem::path cache_dir;  // disk caches
    AssetSource assets;
};

class WebContext {
  public:
    using DownloadListener = std::function<void(WebKitDownload*)>;
    using ListenerId = std::list<DownloadListener>::iterator;

    static Result<std::unique_ptr<WebContext>> create(WebContextOptions options);
    ~WebContext();
    WebContext(const WebContext&) = delete;
    WebContext& operator=(const WebContext&) = delete;

    WebKitWebContext* context() const { return context_.get(); }
    WebKitCookieManager* cookie_manager() const;

    // Every download the context starts, from any of its web views (see
    // webkit_download_get_web_view).
    ListenerId add_download_listener(DownloadListener listener);
    void remove_download_listener(ListenerId id);

  private:
    WebContext() = default;
    static void on_download_started(WebKitWebContext*, WebKitDownload* download,
                                    gpointer self) noexcept;

    GObjectPtr<WebKitWebsiteDataManager> data_manager_;
    GObjectPtr<WebKitWebContext> context_;
    std::list<DownloadListener> download_listeners_;
    SignalConnection download_started_;
};

}  // namespace shell::webview
