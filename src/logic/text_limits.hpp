#pragma once
// Text limits count Unicode scalar values, never bytes or UTF-16 units.

#include <cstddef>
#include <string>
#include <string_view>

namespace vexa {

inline constexpr std::size_t kNotificationTextLimit = 300;
inline constexpr std::size_t kTrayLabelLimit = 60;
inline constexpr std::size_t kInAppPathLimit = 500;

// The first `limit` characters of valid UTF-8 `text`; the cut falls between characters.
std::string truncate_chars(std::string_view text, std::size_t limit = kNotificationTextLimit);

}  // namespace vexa
