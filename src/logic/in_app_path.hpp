#pragma once
// In-app paths: a place inside the hosted application named by the page, accepted only when
// it is a plain absolute path that stays on the application's origin once joined.

#include <optional>
#include <string_view>

#include "shell/support/url.hpp"

namespace vexa {

inline constexpr std::string_view kChatRoute = "/company-platform/chat";
inline constexpr std::string_view kNewDecisionRoute = "/company-platform/decisions/new";

// The join alone: `path` parsed as a URL reference against `base`.
std::optional<shell::url::Url> join_in_app_path(const shell::url::Url& base, std::string_view path);

// The raw-text checks, then the join, then the origin test; nullopt rejects without reason.
std::optional<shell::url::Url> check_in_app_path(const shell::url::Url& base,
                                                 std::string_view path);

}  // namespace vexa
