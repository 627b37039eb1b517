#pragma once
// The default window icon: 32 x 32 straight-alpha RGBA pixels in constant data.

#include <cstdint>
#include <span>

namespace vexa {

inline constexpr int window_icon_size = 32;

std::span<const uint8_t> window_icon_rgba();

}  // namespace vexa
