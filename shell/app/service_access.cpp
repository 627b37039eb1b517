/*
 * Implements the accessors behind AppAccess on the App's shared inner state. The weak handle holds
 * only a weak reference, so it never keeps the shell alive, and lock yields an App only while some
 * App still owns that state.
 */
#include "shell/app/internal/service_access.hpp"

#include "shell/app/internal/app_inner.hpp"

namespace shell {

webview::WebViewWindow* find_window(const App& app, std::string_view label) {
    auto& windows = AppAccess::inner(app)->windows;
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
}

const std::vector<std::unique_ptr<Plugin>>& plugins(const App& app) {
    return AppAccess::inner(app)->plugins;
}

void keep_activation_token(const App& app, std::string token) {
    AppInner& inner = *AppAccess::inner(app);
    // Taken under token_mutex because the setter may be called from any thread.
    std::lock_guard lock(inner.token_mutex);
    inner.activation_token = std::move(token);
}

WeakApp::WeakApp(const App& app) : inner_(AppAccess::inner(app)) {}

std::optional<App> WeakApp::lock() const {
    auto inner = inner_.lock();
    if (!inner) return std::nullopt;
    return AppAccess::app(std::move(inner));
}

}  // namespace shell
