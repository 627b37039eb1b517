#pragma once
// A cookie the shell stores natively in a web view's cookie store.

#include <libsoup/soup.h>

#include <cstdint>
#include <optional>
#include <string>

namespace shell::webview {

enum class SameSite { None, Lax, Strict };

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;  // a host name gives a host-only cookie
    std::string path = "/";
    std::optional<int64_t> max_age;  // seconds; nullopt for a session cookie
    bool secure = false;
    bool http_only = false;
    SameSite same_site = SameSite::Lax;
};

// The address the cookie is sent to: http, or https for a secure cookie, on its domain (without
// a leading dot) and path.
std::string cookie_url(const Cookie& cookie);

// Whether `cookies` (a list of SoupCookie) holds one with the cookie's name and value.
bool holds_cookie(GList* cookies, const Cookie& cookie);

// A new SoupCookie (owned by the caller: soup_cookie_free) with every attribute of `cookie`.
SoupCookie* to_soup_cookie(const Cookie& cookie);

}  // namespace shell::webview
