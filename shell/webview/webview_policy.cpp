// The navigation and new-window hooks of a WebViewWindow.

#include "shell/webview/webview_window.hpp"

namespace shell::webview {

namespace {

std::optional<url::Url> request_url(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    auto parsed = url::Url::parse(uri && *uri ? uri : "about:blank");
    if (!parsed) return std::nullopt;
    return *parsed;
}

// A main document the server marks as an attachment, or one the engine cannot show, is saved.
bool should_download(WebKitResponsePolicyDecision* decision) {
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return false;
    if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    SoupMessageHeaders* headers =
        response ? webkit_uri_response_get_http_headers(response) : nullptr;
    if (headers == nullptr) return false;
    char* raw = nullptr;
    const bool parsed = soup_message_headers_get_content_disposition(headers, &raw, nullptr);
    GCharPtr disposition(raw);
    return parsed && disposition && g_ascii_strcasecmp(disposition.get(), "attachment") == 0;
}

}  // namespace

NavigationInfo WebViewWindow::navigation_info(WebKitNavigationAction* action) const {
    if (!webkit_navigation_action_is_user_gesture(action) || user_actions_ == 0) return {};
    return NavigationInfo{.user_gesture = true, .user_action = user_actions_};
}

gboolean WebViewWindow::on_user_action(GtkWidget*, GdkEvent*, gpointer data) noexcept {
    ++static_cast<WebViewWindow*>(data)->user_actions_;
    return FALSE;  // the web view handles the event as ever
}

gboolean WebViewWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer data) noexcept {
    auto* self = static_cast<WebViewWindow*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        if (!self->decide_navigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision))) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        if (self->ask_new_window(action, WindowFeatures{}) == NewWindowAnswer::Refuse) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // The engine follows up with "create" for this same action; it must not ask again.
        self->new_window_allowed_ = true;
        return FALSE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!self->decide_main_response(response)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (should_download(response)) {
            webkit_policy_decision_download(decision);
            return TRUE;
        }
    }
    return FALSE;
}

bool WebViewWindow::decide_navigation(WebKitNavigationPolicyDecision* decision) {
    if (!options_.on_navigation) return true;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    auto target = request_url(action);
    if (!target) return false;  // nothing the filter could judge
    // The engine asks here for every frame and does not say which one navigates. An http(s) load
    // is judged at its response instead, where the main frame is known, so iframes load freely;
    // but a user's click is judged now, so a link the program hands to the browser is never
    // requested here first (and works even when this machine cannot reach its server).
    NavigationInfo info = navigation_info(action);
    bool web = target->scheme() == "http" || target->scheme() == "https";
    if (web && !info.user_gesture) return true;
    return options_.on_navigation(*target, info);
}

bool WebViewWindow::decide_main_response(WebKitResponsePolicyDecision* decision) {
    if (!options_.on_navigation ||
        !webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
        return true;
    }
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    auto target = url::Url::parse(uri ? uri : "");
    if (!target || (target->scheme() != "http" && target->scheme() != "https")) return true;
    // The action that led here is not known any more (and a redirect has none of its own).
    return options_.on_navigation(*target, NavigationInfo{});
}

// A script's http(s) navigation is judged at its response; one whose server never answers has
// none, so the filter hears of it here. True keeps the current page instead of an error page,
// when the filter has sent the target elsewhere.
bool WebViewWindow::judge_failed_load(const std::string& uri) {
    if (!options_.on_navigation) return false;
    auto target = url::Url::parse(uri);
    if (!target || (target->scheme() != "http" && target->scheme() != "https")) return false;
    return !options_.on_navigation(*target, NavigationInfo{});
}

NewWindowAnswer WebViewWindow::ask_new_window(WebKitNavigationAction* action,
                                              const WindowFeatures& features) {
    if (!options_.on_new_window) return NewWindowAnswer::Refuse;
    auto target = request_url(action);
    if (!target) return NewWindowAnswer::Refuse;
    NavigationInfo info = navigation_info(action);
    return options_.on_new_window(*target, features, info);
}

GtkWidget* WebViewWindow::on_create(WebKitWebView*, WebKitNavigationAction* action,
                                    gpointer data) noexcept {
    auto* self = static_cast<WebViewWindow*>(data);
    if (std::exchange(self->new_window_allowed_, false)) return nullptr;
    // window.open comes here without a new-window policy decision.
    self->ask_new_window(action, WindowFeatures{});
    return nullptr;  // the shell never opens a second window for a page
}

}  // namespace shell::webview
