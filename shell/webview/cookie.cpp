/*
 * Turns the shell's Cookie into a libsoup cookie, builds the address a cookie is sent to, and
 * looks for a cookie by name and value in a libsoup cookie list.
 */
#include "shell/webview/cookie.hpp"

#include <algorithm>
#include <limits>
#include <string_view>

namespace shell::webview {

namespace {

SoupSameSitePolicy soup_policy(SameSite same_site) {
    switch (same_site) {
        case SameSite::None:
            return SOUP_SAME_SITE_POLICY_NONE;
        case SameSite::Strict:
            return SOUP_SAME_SITE_POLICY_STRICT;
        case SameSite::Lax:
            break;
    }
    // Lax leaves the switch and lands here, and so does any value outside the three enumerators.
    return SOUP_SAME_SITE_POLICY_LAX;
}

}  // namespace

SoupCookie* to_soup_cookie(const Cookie& cookie) {
    int max_age = -1;  // libsoup's session cookie
    if (cookie.max_age) {
        // Negative ages become 0 and ages past int's range are capped, so 3000000000 seconds
        // becomes 2147483647.
        max_age = static_cast<int>(
            std::clamp<int64_t>(*cookie.max_age, 0, std::numeric_limits<int>::max()));
    }
    SoupCookie* soup = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(),
                                       cookie.domain.c_str(), cookie.path.c_str(), max_age);
    soup_cookie_set_secure(soup, cookie.secure);
    soup_cookie_set_http_only(soup, cookie.http_only);
    soup_cookie_set_same_site_policy(soup, soup_policy(cookie.same_site));
    return soup;
}

std::string cookie_url(const Cookie& cookie) {
    std::string_view host = cookie.domain;
    // ".example.com" becomes "example.com", because a URL host never has a leading dot.
    if (host.starts_with('.')) host.remove_prefix(1);
    std::string url = cookie.secure ? "https://" : "http://";
    url.append(host);
    url.append(cookie.path.starts_with('/') ? cookie.path : "/" + cookie.path);
    return url;
}

bool holds_cookie(GList* cookies, const Cookie& cookie) {
    for (GList* item = cookies; item != nullptr; item = item->next) {
        auto* held = static_cast<SoupCookie*>(item->data);
        // Only name and value are compared; domain and path do not take part in the match.
        if (cookie.name == soup_cookie_get_name(held) &&
            cookie.value == soup_cookie_get_value(held))
            return true;
    }
    return false;
}

}  // namespace shell::webview
