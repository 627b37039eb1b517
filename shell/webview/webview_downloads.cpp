// The download hook of a WebViewWindow: the handler picks the destination before the transfer
// starts.

#include "shell/webview/download_name.hpp"
#include "shell/webview/webview_window.hpp"

namespace shell::webview {

namespace {

constexpr const char* kFailedKey = "vexa-download-failed";

std::string download_url(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

std::optional<std::filesystem::path> download_path(WebKitDownload* download) {
    const char* destination = webkit_download_get_destination(download);
    if (destination == nullptr) return std::nullopt;
    GCharPtr path(g_filename_from_uri(destination, nullptr, nullptr));
    if (path) return std::filesystem::path(path.get());
    return std::filesystem::path(destination);
}

}  // namespace

void WebViewWindow::on_download_started(WebKitDownload* download) {
    if (webkit_download_get_web_view(download) != web_view_.get()) return;
    downloads_.push_back(GObjectPtr<WebKitDownload>::ref(download));
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), this);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), this);
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), this);
}

gboolean WebViewWindow::on_decide_destination(WebKitDownload* download, gchar* suggested,
                                              gpointer data) noexcept {
    auto* self = static_cast<WebViewWindow*>(data);
    auto folder = self->options_.download_dir.empty() ? std::filesystem::path(g_get_home_dir())
                                                      : self->options_.download_dir;
    DownloadEvent event = DownloadRequested{
        download_url(download), proposed_destination(folder, suggested ? suggested : "")};
    if (self->options_.on_download && !self->options_.on_download(event)) {
        webkit_download_cancel(download);
        return TRUE;
    }
    const auto& destination = std::get<DownloadRequested>(event).destination;
    GCharPtr uri(
        g_filename_to_uri(std::filesystem::absolute(destination).c_str(), nullptr, nullptr));
    if (!uri) {
        webkit_download_cancel(download);
        return TRUE;
    }
    webkit_download_set_destination(download, uri.get());
    return TRUE;
}

void WebViewWindow::on_download_failed(WebKitDownload* download, GError*, gpointer) noexcept {
    // "finished" follows; it reports the failure.
    g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
}

void WebViewWindow::on_download_finished(WebKitDownload* download, gpointer data) noexcept {
    auto* self = static_cast<WebViewWindow*>(data);
    bool failed = g_object_get_data(G_OBJECT(download), kFailedKey) != nullptr;
    self->finish_download(download, !failed);
}

void WebViewWindow::finish_download(WebKitDownload* download, bool success) {
    DownloadEvent event =
        DownloadFinished{download_url(download), download_path(download), success};
    if (options_.on_download) options_.on_download(event);
    g_signal_handlers_disconnect_by_data(download, this);
    std::erase_if(downloads_, [download](const auto& held) { return held.get() == download; });
}

}  // namespace shell::webview
