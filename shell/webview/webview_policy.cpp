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

}  // namespace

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
    return FALSE;
}

bool WebViewWindow::decide_navigation(WebKitNavigationPolicyDecision* decision) {
    if (!options_.on_navigation) return true;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    auto target = request_url(action);
    if (!target) return false;  // nothing the filter could judge
    return options_.on_navigation(*target);
}

NewWindowAnswer WebViewWindow::ask_new_window(WebKitNavigationAction* action,
                                              const WindowFeatures& features) {
    if (!options_.on_new_window) return NewWindowAnswer::Refuse;
    auto target = request_url(action);
    if (!target) return NewWindowAnswer::Refuse;
    return options_.on_new_window(*target, features);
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
