#pragma once
// The page bridge: the script that gives pages of the application's origin the desktop
// cookie and the frozen `vexaDesktop` object.

#include <string>
#include <string_view>

#include "shell/support/url.hpp"

namespace vexa {

// A double-quoted JavaScript string literal whose value is `text`; safe inside
// an inline <script> too.
std::string js_string_literal(std::string_view text);

// The ASCII serialization of the URL's origin ("null" when opaque).
std::string origin_text(const shell::url::Url& url);

// The remote URL pattern of every page on that origin: the origin, taken literally, then "/*".
std::string remote_pattern(std::string_view origin_text);

// The filled bridge script for the application origin and the running version.
std::string bridge_script(std::string_view origin_text, std::string_view version_text);

}  // namespace vexa
