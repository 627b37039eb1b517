#pragma once
// One native window holding one web view, with the shell's hooks on it. Main-thread only; the
// WebContext it is built on must outlive it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/completion.hpp"
#include "shell/core/gobject_ptr.hpp"
#include "shell/core/signal_connection.hpp"
#include "shell/support/error.hpp"
#include "shell/support/url.hpp"
#include "shell/webview/cookie.hpp"
#include "shell/webview/download_claim.hpp"
#include "shell/webview/load_queue.hpp"
#include "shell/webview/web_context.hpp"
#include "shell/webview/window_options.hpp"

namespace shell::webview {

class WebViewWindow {
  public:
    static Result<std::unique_ptr<WebViewWindow>> create(WebContext& context,
                                                         WindowOptions options);
    ~WebViewWindow();
    WebViewWindow(const WebViewWindow&) = delete;
    WebViewWindow& operator=(const WebViewWindow&) = delete;

    // Waits for cookie writes still in flight, so their cookies go with the first request.
    Result<> navigate(const url::Url& url);
    // Fire and forget, in the top frame's main world.
    Result<> evaluate(std::string script);
    // Settles once the store holds the cookie, or with the reason it does not; a navigation
    // started meanwhile waits for the write.
    void set_cookie(const Cookie& cookie, Completion<> done = {});

    void unminimize();
    void show();
    // Raises and focuses the window, only while it is visible and not minimised.
    void present(std::optional<std::string> activation_token = std::nullopt);
    void hide();
    bool is_active() const;
    bool is_destroyed() const { return destroyed_; }

    const std::string& label() const { return options_.label; }
    const std::string& webview_label() const { return options_.webview_label; }
    // The URL of the last committed document: the page whose scripts run now.
    const std::string& committed_url() const { return committed_url_; }
    GtkWindow* gtk_window() const { return window_.get(); }
    WebKitWebView* web_view() const { return web_view_.get(); }
    WebKitUserContentManager* content_manager() const;

    // Keeps a signal connection for the life of this window (the invoke channel uses it).
    void hold(SignalConnection connection) { connections_.push_back(std::move(connection)); }

  private:
    WebViewWindow(WebContext& context, WindowOptions options);
    void build();
    void connect_view_signals();
    void connect_window_signals();
    void emit(WindowEvent& event);
    void load(const std::string& url);

    // Engine hooks (webview_policy.cpp, webview_downloads.cpp, window_events.cpp).
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*,
                                     WebKitPolicyDecisionType, gpointer self) noexcept;
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self) noexcept;
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self) noexcept;
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*,
                                   gpointer self) noexcept;
    static gboolean on_user_action(GtkWidget*, GdkEvent*, gpointer self) noexcept;
    NavigationInfo navigation_info(WebKitNavigationAction* action) const;
    bool judge_failed_load(const std::string& uri);
    bool decide_navigation(WebKitNavigationPolicyDecision* decision);
    bool decide_main_response(WebKitResponsePolicyDecision* decision);
    NewWindowAnswer ask_new_window(WebKitNavigationAction* action, const WindowFeatures& features);
    // A download of this window's web view, from its start to its end.
    struct HeldDownload {
        GObjectPtr<WebKitDownload> download;
        bool failed = false;
        std::optional<ClaimedFile> claim;           // the destination the shell created for it
        std::vector<SignalConnection> connections;  // undone when the download is let go
    };
    HeldDownload* held_download(WebKitDownload* download);
    void on_download_started(WebKitDownload* download);
    void place(WebKitDownload* download, std::string_view suggested);
    static gboolean on_decide_destination(WebKitDownload*, gchar* suggested,
                                          gpointer self) noexcept;
    static void on_download_finished(WebKitDownload*, gpointer self) noexcept;
    static void on_download_failed(WebKitDownload*, GError*, gpointer self) noexcept;
    void finish_download(WebKitDownload* download);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept;
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) noexcept;
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self) noexcept;
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self) noexcept;
    static void on_destroy(GtkWidget*, gpointer self) noexcept;
    static void on_scale(GObject*, GParamSpec*, gpointer self) noexcept;
    static void on_theme(GObject*, GParamSpec*, gpointer self) noexcept;
    static void on_drop(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint,
                        gpointer self) noexcept;
    static void on_cookie_added(GObject*, GAsyncResult*, gpointer data) noexcept;
    static void on_cookie_read(GObject*, GAsyncResult*, gpointer data) noexcept;

    WebContext& context_;
    WindowOptions options_;
    GObjectPtr<GtkWindow> window_;
    GObjectPtr<WebKitWebView> web_view_;
    std::string committed_url_;
    // Shared with the cookie callbacks, which may finish after the window is gone.
    std::shared_ptr<LoadQueue> load_queue_ = std::make_shared<LoadQueue>();
    std::optional<WebContext::ListenerId> download_listener_;
    std::vector<HeldDownload> downloads_;
    bool new_window_allowed_ = false;
    std::uint64_t user_actions_ = 0;  // presses of a mouse button or a key on the web view
    bool destroyed_ = false;
    int last_width_ = -1, last_height_ = -1, last_x_ = -1, last_y_ = -1;
    std::vector<SignalConnection> connections_;
};

}  // namespace shell::webview
