#pragma once
// The URL scheme under which the shell serves the embedded front end
// ("app://localhost/index.html"). Pages loaded from it count as local for the permission check.

#include <string_view>

namespace shell {

inline constexpr std::string_view kAssetScheme = "app";
inline constexpr std::string_view kAssetHost = "localhost";

}  // namespace shell
