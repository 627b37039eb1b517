// Creating web-view windows: the shared web context (made at the first window), the invoke
// channel, the program's window-event listener and the window-state service's tracking, set up
// before the window is first shown.

#include <fmt/format.h>

#include "shell/app/app.hpp"
#include "shell/app/internal/app_inner.hpp"
#include "shell/core/paths.hpp"

namespace shell {
namespace {

Result<> ensure_web_context(AppInner& inner) {
    if (inner.web_context) return {};
    webview::WebContextOptions options;
    const std::string& id = inner.context.settings.identifier;
    // Website data (cookies, storage) persists, so a sign-in survives a restart.
    options.data_dir = paths::data_home() / id;
    options.cache_dir = paths::cache_home() / id;
    const AssetTable* assets = inner.context.assets.get();
    options.assets = [assets](std::string_view path) -> std::optional<std::vector<uint8_t>> {
        if (!assets) return std::nullopt;
        return assets->get(path);
    };
    auto created = webview::WebContext::create(std::move(options));
    if (!created) return fail(created.error());
    inner.web_context = std::move(*created);
    return {};
}

std::optional<webview::Icon> default_icon(const AppContext& context) {
    const auto& icon = context.default_window_icon;
    if (icon.width <= 0 || icon.rgba.empty()) return std::nullopt;
    return webview::Icon{std::vector<uint8_t>(icon.rgba.begin(), icon.rgba.end()), icon.width,
                         icon.height};
}

}  // namespace

Result<WindowHandle> App::create_window(webview::WindowOptions options) const {
    AppInner& inner = *inner_;
    if (inner.windows.contains(options.label))
        return failf("a window labelled {} exists already", options.label);
    if (auto ready = ensure_web_context(inner); !ready) return fail(ready.error());
    if (!options.icon) options.icon = default_icon(inner.context);
    if (auto downloads = download_dir())
        options.download_dir = *downloads;
    else if (const char* home = std::getenv("HOME"))
        options.download_dir = home;

    std::string label = options.label;
    auto weak = std::weak_ptr<AppInner>(inner_);
    options.on_event = [weak, label](webview::WindowEvent& event) {
        auto strong = weak.lock();
        if (!strong || !strong->window_listener) return;
        strong->window_listener(WindowHandle(strong, label), event);
    };
    // Shown below, once the services have put back the window's saved state: the window maps at
    // its saved size and place, with no jump from the default one.
    const bool show = options.visible;
    options.visible = false;
    auto* channel = inner.invoke_channel.get();
    options.on_built = [channel, origins = options.invoke_origins](webview::WebViewWindow& window) {
        return channel->attach(window, origins);
    };

    auto window = webview::WebViewWindow::create(*inner.web_context, std::move(options));
    if (!window) return fail(window.error());
    bool labels_agree = (*window)->webview_label() == label;
    inner.windows[label] = std::move(*window);
    {
        std::lock_guard lock(inner.labels_mutex);
        inner.window_labels[label] = labels_agree;
    }
    App app(inner_);
    for (auto& p : inner.plugins) p->window_created(app, label);
    if (show) inner.windows[label]->show();
    return WindowHandle(inner_, label);
}

}  // namespace shell
