// The download hook of a WebViewWindow: the handler picks the destination before the transfer
// starts, and the shell claims it on disk before the engine may write there.

#include <cstdio>

#include "shell/webview/download_claim.hpp"
#include "shell/webview/download_name.hpp"
#include "shell/webview/webview_window.hpp"

namespace shell::webview {

namespace {

// How often the handler is asked again when the name it chose has been taken meanwhile.
constexpr int kClaimAttempts = 8;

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

WebViewWindow::HeldDownload* WebViewWindow::held_download(WebKitDownload* download) {
    for (auto& held : downloads_)
        if (held.download.get() == download) return &held;
    return nullptr;
}

void WebViewWindow::on_download_started(WebKitDownload* download) {
    if (webkit_download_get_web_view(download) != web_view_.get()) return;
    HeldDownload held{GObjectPtr<WebKitDownload>::ref(download)};
    held.connections.emplace_back(
        download,
        g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), this));
    held.connections.emplace_back(
        download, g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), this));
    held.connections.emplace_back(
        download, g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), this));
    downloads_.push_back(std::move(held));
}

gboolean WebViewWindow::on_decide_destination(WebKitDownload* download, gchar* suggested,
                                              gpointer data) noexcept {
    auto* self = static_cast<WebViewWindow*>(data);
    self->place(download, suggested ? suggested : "");
    return TRUE;
}

void WebViewWindow::place(WebKitDownload* download, std::string_view suggested) {
    HeldDownload* held = held_download(download);
    auto folder = options_.download_dir.empty() ? std::filesystem::path(g_get_home_dir())
                                                : options_.download_dir;
    bool all_taken = held != nullptr;  // every name the handler chose was there already
    for (int attempt = 0; held != nullptr && attempt < kClaimAttempts; ++attempt) {
        DownloadEvent event =
            DownloadRequested{download_url(download), proposed_destination(folder, suggested)};
        if (options_.on_download && !options_.on_download(event)) {
            all_taken = false;
            break;
        }
        const auto destination =
            std::filesystem::absolute(std::get<DownloadRequested>(event).destination);
        // The engine refuses to replace a file, and its clean-up after that refusal removes
        // the file it refused to replace: it must only ever meet a file of its own download.
        auto claim = claim_file(destination);
        if (!claim) {
            if (claim.error().taken) continue;
            std::fprintf(stderr, "could not save a download at %s: %s\n", destination.c_str(),
                         claim.error().text.c_str());
            all_taken = false;
            break;
        }
        GCharPtr uri(g_filename_to_uri(destination.c_str(), nullptr, nullptr));
        if (!uri) {
            drop_unused_claim(*claim);
            all_taken = false;
            break;
        }
        held->claim = std::move(*claim);
        webkit_download_set_allow_overwrite(download, TRUE);  // the claimed, empty file only
        webkit_download_set_destination(download, uri.get());
        return;
    }
    if (all_taken) std::fprintf(stderr, "could not save a download: every name chosen was taken\n");
    webkit_download_cancel(download);
}

void WebViewWindow::on_download_failed(WebKitDownload* download, GError*, gpointer data) noexcept {
    // "finished" follows; it reports the failure.
    auto* self = static_cast<WebViewWindow*>(data);
    if (HeldDownload* held = self->held_download(download)) held->failed = true;
}

void WebViewWindow::on_download_finished(WebKitDownload* download, gpointer data) noexcept {
    auto* self = static_cast<WebViewWindow*>(data);
    self->finish_download(download);
}

void WebViewWindow::finish_download(WebKitDownload* download) {
    HeldDownload* held = held_download(download);
    bool success = held != nullptr && !held->failed;
    if (held != nullptr && !success && held->claim) drop_unused_claim(*held->claim);
    DownloadEvent event =
        DownloadFinished{download_url(download), download_path(download), success};
    if (options_.on_download) options_.on_download(event);
    std::erase_if(downloads_, [download](const auto& h) { return h.download.get() == download; });
}

}  // namespace shell::webview
