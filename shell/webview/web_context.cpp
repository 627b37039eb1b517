#include "shell/webview/web_context.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "shell/webview/asset_scheme_handler.hpp"

namespace shell::webview {

namespace {

// Cookies and site data are the user's alone: every folder made on the way is 0700 (as the base
// directory conventions ask), and the data folder itself is made 0700 also when an earlier run
// left it open to others, so what the engine writes inside is private whatever its own modes.
Result<> make_private_folder(const std::filesystem::path& folder) {
    std::filesystem::path made;
    for (const auto& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return failf("could not create {}: {}", made.string(), std::strerror(errno));
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return failf("could not create {}: not a folder", folder.string());
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return failf("could not make {} private: {}", folder.string(), std::strerror(errno));
    return {};
}

}  // namespace

Result<std::unique_ptr<WebContext>> WebContext::create(WebContextOptions options) {
    for (const auto& folder : {options.data_dir, options.cache_dir}) {
        auto made = make_private_folder(folder);
        if (!made) return fail(made.error());
    }
    std::unique_ptr<WebContext> self(new WebContext());
    self->data_manager_ =
        GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
            "base-data-directory", options.data_dir.c_str(), "base-cache-directory",
            options.cache_dir.c_str(), nullptr));
    if (!self->data_manager_) return fail("could not create the website data manager");
    self->context_ = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(self->data_manager_.get()));
    if (!self->context_) return fail("could not create the web context");

    // Persistent cookies keep the user signed in across restarts.
    const auto cookies = options.data_dir / "cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(self->cookie_manager(), cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    register_asset_scheme(self->context_.get(), std::move(options.assets));
    self->download_started_ = SignalConnection(
        self->context_.get(), g_signal_connect(self->context_.get(), "download-started",
                                               G_CALLBACK(on_download_started), self.get()));
    return self;
}

WebContext::~WebContext() {
    download_started_.disconnect();
}

WebKitCookieManager* WebContext::cookie_manager() const {
    return webkit_website_data_manager_get_cookie_manager(data_manager_.get());
}

WebContext::ListenerId WebContext::add_download_listener(DownloadListener listener) {
    return download_listeners_.insert(download_listeners_.end(), std::move(listener));
}

void WebContext::remove_download_listener(ListenerId id) {
    download_listeners_.erase(id);
}

void WebContext::on_download_started(WebKitWebContext*, WebKitDownload* download,
                                     gpointer self) noexcept {
    auto* context = static_cast<WebContext*>(self);
    // A listener may remove itself while it runs; step past it first.
    for (auto it = context->download_listeners_.begin();
         it != context->download_listeners_.end();) {
        auto current = it++;
        (*current)(download);
    }
}

}  // namespace shell::webview
