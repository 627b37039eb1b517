/*
 * Builds one GTK window holding one WebKit web view and drives it for the shell. create checks the
 * label and first URL, then build assembles the view, window, signal hooks and download listener.
 * After that on_built runs, the top-frame scripts are added, the first URL goes through the load
 * queue and the window is shown. Navigations and cookie writes share the load queue: a write
 * counts as started before its asynchronous store call, and its completion may release a held URL
 * to load. Most calls check destroyed_, which only the GTK destroy signal sets, and do nothing or
 * fail once the native window is gone.
 */
#include "shell/webview/webview_window.hpp"

#include <utility>

namespace shell::webview {

namespace {

// Returns null unless rgba holds exactly width*height*4 bytes; a 16x16 icon, for example, needs
// 1024 bytes. The caller adopts the returned pixbuf.
GdkPixbuf* icon_pixbuf(const Icon& icon) {
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() !=
            static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height) * 4) {
        return nullptr;
    }
    // g_bytes_new copies the pixels, and the pixbuf keeps its own reference to the bytes, so
    // unreferencing ours below leaves the pixbuf valid.
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    // Alpha on, 8 bits per sample, and a row stride of width*4 because the rows have no padding.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                  icon.height, icon.width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

// The manager keeps its own reference to each added script, so ours is dropped right away.
void add_top_frame_scripts(WebKitUserContentManager* manager,
                           const std::vector<std::string>& scripts) {
    for (const auto& source : scripts) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }
}

}  // namespace

WebViewWindow::WebViewWindow(WebContext& context, WindowOptions options)
    : context_(context), options_(std::move(options)) {}

Result<std::unique_ptr<WebViewWindow>> WebViewWindow::create(WebContext& context,
                                                             WindowOptions options) {
    // Both checks run before anything native is created, so a failure here leaves nothing to tear
    // down.
    if (options.label.empty()) return fail("a window needs a label");
    auto first = url::Url::parse(options.first_url);
    if (!first) return failf("invalid first URL {}: {}", options.first_url, first.error().text());
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<WebViewWindow> self(new WebViewWindow(context, std::move(options)));
    self->build();
    // build reports nothing itself, so a missing window or view is the only sign that it failed.
    if (!self->window_ || !self->web_view_) return fail("could not create the window");
    if (self->options_.on_built) {
        auto built = self->options_.on_built(*self);
        // Returning drops self, and the destructor destroys the GTK window that was already built.
        if (!built) return fail(built.error());
    }
    // After on_built, so the invoke script captures the built-ins before any other script runs.
    add_top_frame_scripts(self->content_manager(), self->options_.main_frame_scripts);
    // The queue may hold the URL instead of loading it, while a cookie write begun in on_built is
    // still pending.
    auto loaded = self->navigate(*first);
    if (!loaded) return fail(loaded.error());
    // Shown only after the first navigation has been requested.
    if (self->options_.visible) self->show();
    return self;
}

void WebViewWindow::build() {
    // The view holds the manager through its property, and content_manager reads it back from the
    // view, so this local reference can go at the end of build.
    auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    web_view_ = GObjectPtr<WebKitWebView>::ref(
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.context(),
                                     "user-content-manager", manager.get(), nullptr)));
    window_ = GObjectPtr<GtkWindow>::ref(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    gtk_window_set_title(window_.get(), options_.title.c_str());
    gtk_window_set_default_size(window_.get(), options_.width, options_.height);
    // The hint is set when either minimum is positive; the other axis then keeps a minimum of 0.
    if (options_.min_width > 0 || options_.min_height > 0) {
        GdkGeometry geometry{};
        geometry.min_width = options_.min_width;
        geometry.min_height = options_.min_height;
        gtk_window_set_geometry_hints(window_.get(), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (options_.icon) {
        // An icon with the wrong buffer size gives a null pixbuf and is skipped without an error.
        if (auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(icon_pixbuf(*options_.icon)))
            gtk_window_set_icon(window_.get(), pixbuf.get());
    }
    gtk_container_add(GTK_CONTAINER(window_.get()), GTK_WIDGET(web_view_.get()));
    // Only the view is shown here; the window itself waits for show, whose show_all covers both.
    gtk_widget_show(GTK_WIDGET(web_view_.get()));
    connect_view_signals();
    connect_window_signals();
    // The listener captures this, so the destructor removes it first.
    download_listener_ = context_.add_download_listener(
        [this](WebKitDownload* download) { on_download_started(download); });
}

WebViewWindow::~WebViewWindow() {
    // The listener is removed first so the context cannot call into a window that is being torn
    // down.
    if (download_listener_) context_.remove_download_listener(*download_listener_);
    // Dropping the connections before gtk_widget_destroy keeps the destroy signal raised there
    // from reaching on_destroy with a dying object.
    connections_.clear();
    downloads_.clear();
    // destroyed_ means GTK has already destroyed the window, so it is not destroyed twice.
    if (window_ && !destroyed_) gtk_widget_destroy(GTK_WIDGET(window_.get()));
}

WebKitUserContentManager* WebViewWindow::content_manager() const {
    return webkit_web_view_get_user_content_manager(web_view_.get());
}

// Every handler gets this as user data; keeping the connections in connections_ ties their life to
// the window's.
void WebViewWindow::connect_view_signals() {
    auto* view = web_view_.get();
    connections_.emplace_back(
        view, g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this));
    connections_.emplace_back(view, g_signal_connect(view, "create", G_CALLBACK(on_create), this));
    connections_.emplace_back(
        view, g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this));
    connections_.emplace_back(
        view, g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this));
    // Each press is one action of the user's: the engine's gesture flag says that a navigation
    // came from some action, these say from which.
    for (const char* press : {"button-press-event", "key-press-event"})
        connections_.emplace_back(view,
                                  g_signal_connect(view, press, G_CALLBACK(on_user_action), this));
}

// The return value is the signal's own: TRUE marks the failure as handled and stops later
// handlers.
gboolean WebViewWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri,
                                       GError* error, gpointer self) noexcept {
    // Loads the shell cancelled itself, or that the page stopped, show nothing anyway.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return FALSE;
    // A null failing URI is passed on as an empty string.
    return static_cast<WebViewWindow*>(self)->judge_failed_load(failing_uri ? failing_uri : "");
}

void WebViewWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event,
                                    gpointer self) noexcept {
    // Recorded at commit, not at a provisional load: until then the old document's scripts still
    // run.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    // The view may report no URI, which is stored as empty.
    const char* uri = webkit_web_view_get_uri(view);
    static_cast<WebViewWindow*>(self)->committed_url_ = uri ? uri : "";
}

// Loads directly, bypassing the queue; only callers that the queue has already cleared use it.
void WebViewWindow::load(const std::string& url) {
    if (!destroyed_) webkit_web_view_load_uri(web_view_.get(), url.c_str());
}

Result<> WebViewWindow::navigate(const url::Url& url) {
    if (destroyed_) return fail("the window is closed");
    // For example, with one cookie write pending this loads nothing, and on_cookie_added loads the
    // URL once cookie_finished returns it.
    if (auto now = load_queue_->navigate(url.href())) load(*now);
    return {};
}

// No callback is given, so the script's result and any error are dropped.
Result<> WebViewWindow::evaluate(std::string script) {
    if (destroyed_) return fail("the window is closed");
    webkit_web_view_evaluate_javascript(web_view_.get(), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
}

namespace {

// One write per set_cookie call, carried on the heap through both asynchronous steps; each
// callback takes ownership through a unique_ptr.
struct CookieWrite {
    std::weak_ptr<LoadQueue> queue;  // expired once the window is gone
    WebViewWindow* window;
    Cookie cookie;
    Completion<> done;
};

}  // namespace

void WebViewWindow::set_cookie(const Cookie& cookie, Completion<> done) {
    // Early failures settle at once and never touch the queue.
    if (destroyed_) return done.settle(fail("the window is closed"));
    if (cookie.name.empty() || cookie.domain.empty())
        return done.settle(fail("a cookie needs a name and a domain"));
    SoupCookie* soup = to_soup_cookie(cookie);
    // Counted before the asynchronous call, so a navigate issued in between waits for the write.
    load_queue_->cookie_started();
    webkit_cookie_manager_add_cookie(context_.cookie_manager(), soup, nullptr, on_cookie_added,
                                     new CookieWrite{load_queue_, this, cookie, std::move(done)});
    soup_cookie_free(soup);
}

void WebViewWindow::on_cookie_added(GObject* manager, GAsyncResult* result,
                                    gpointer data) noexcept {
    std::unique_ptr<CookieWrite> write(static_cast<CookieWrite*>(data));
    ErrorPtr error;
    const bool added = webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(manager),
                                                               result, error.out_param());
    // The queue hears of the finish whether or not the add succeeded, and before the read-back, so
    // a held load is not delayed by the check. If the lock fails the window is gone, and window is
    // not touched.
    if (auto queue = write->queue.lock()) {
        if (auto next = queue->cookie_finished()) write->window->load(*next);
    }
    if (!added) return write->done.settle(failf("could not store the cookie: {}", error.text()));
    // The store drops a cookie it refuses (one for a public suffix, say) without an error: only
    // asking it back tells whether it was kept.
    const std::string url = cookie_url(write->cookie);
    webkit_cookie_manager_get_cookies(WEBKIT_COOKIE_MANAGER(manager), url.c_str(), nullptr,
                                      on_cookie_read, write.release());
}

void WebViewWindow::on_cookie_read(GObject* manager, GAsyncResult* result, gpointer data) noexcept {
    std::unique_ptr<CookieWrite> write(static_cast<CookieWrite*>(data));
    ErrorPtr error;
    GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(manager),
                                                              result, error.out_param());
    if (error) {
        return write->done.settle(
            failf("could not read the cookie back from the store: {}", error.text()));
    }
    const bool kept = holds_cookie(cookies, write->cookie);
    // Frees the list and every cookie in it.
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    if (!kept) {
        return write->done.settle(failf("the cookie store refused the cookie {} for {}",
                                        write->cookie.name, write->cookie.domain));
    }
    write->done.settle({});
}

void WebViewWindow::unminimize() {
    if (!destroyed_) gtk_window_deiconify(window_.get());
}

void WebViewWindow::show() {
    if (!destroyed_) gtk_widget_show_all(GTK_WIDGET(window_.get()));
}

// Does nothing for a hidden or destroyed window.
void WebViewWindow::present(std::optional<std::string> activation_token) {
    if (destroyed_ || !gtk_widget_get_visible(GTK_WIDGET(window_.get()))) return;
    // gdk is null before the widget is realized; the minimised check is then skipped.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    if (gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0) return;
    // The token is handed to GTK as the startup ID just before presenting.
    if (activation_token) gtk_window_set_startup_id(window_.get(), activation_token->c_str());
    gtk_window_present_with_time(window_.get(), gtk_get_current_event_time());
}

void WebViewWindow::hide() {
    if (!destroyed_) gtk_widget_hide(GTK_WIDGET(window_.get()));
}

// False once destroyed, without asking GTK.
bool WebViewWindow::is_active() const {
    return !destroyed_ && gtk_window_is_active(window_.get());
}

}  // namespace shell::webview
