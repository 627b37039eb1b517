#include "src/logic/navigation.hpp"

#include <array>

#include <fmt/format.h>

#include "shell/support/asset_scheme.hpp"
#include "src/logic/deep_links.hpp"

namespace vexa {

bool is_internal_url(const shell::url::Url& target, const shell::url::Url& base) {
    const std::string& scheme = target.scheme();
    if (scheme == "https" || scheme == "http") return target.origin() == base.origin();
    constexpr std::array<std::string_view, 5> kAlwaysInternal = {"about", "blob", "data", "asset",
                                                                 shell::kAssetScheme};
    for (auto internal : kAlwaysInternal)
        if (scheme == internal) return true;
    return false;
}

NavigationVerdict navigation_verdict(const shell::url::Url& target, const shell::url::Url& base) {
    if (target.scheme() == kDeepLinkScheme) return NavigationVerdict::RouteDeepLink;
    if (is_internal_url(target, base)) return NavigationVerdict::Allow;
    return NavigationVerdict::OpenInBrowser;
}

NewWindowVerdict new_window_verdict(const shell::url::Url& target, const shell::url::Url& base) {
    return is_internal_url(target, base) ? NewWindowVerdict::LoadInMain
                                         : NewWindowVerdict::OpenInBrowser;
}

std::string browser_failure_line(std::string_view href, std::string_view error) {
    return fmt::format("could not open {} in the browser: {}", href, error);
}

}  // namespace vexa
