#pragma once
// Links of the custom scheme "vexa": which ones are handled, and where they lead.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/support/url.hpp"

namespace vexa {

inline constexpr std::string_view kDeepLinkScheme = "vexa";
inline constexpr std::string_view kGmailCallbackPath = "/api/gmail/callback";

// The URL to load for a handled link; nullopt means the link is ignored (with ignoring_line).
std::optional<shell::url::Url> deep_link_target(const shell::url::Url& link,
                                                const shell::url::Url& base);

// The hosted application's callback for the return leg of a Gmail sign-in: the link's OAuth
// pairs, then "via=desktop".
std::optional<shell::url::Url> gmail_callback_url(const shell::url::Url& link,
                                                  const shell::url::Url& base);

// Appends "via=desktop" to a form-urlencoded query being written.
void append_desktop_marker(std::string& query);

// The payload of the deep-link service's event: a JSON array of absolute URL texts. Anything
// else drops the whole event.
std::optional<std::vector<shell::url::Url>> parse_opened_links(std::string_view payload);

// The first argument of a second launch (program path included) that is a "vexa" URL.
std::optional<shell::url::Url> second_launch_link(const std::vector<std::string>& args);

std::string ignoring_line(const shell::url::Url& link);

}  // namespace vexa
