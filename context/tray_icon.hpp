#pragma once
// The tray icon: a 64 x 64 RGBA PNG (icons/tray.png) embedded at build time.

#include <cstdint>
#include <span>

namespace vexa {

std::span<const uint8_t> tray_icon_png();

}  // namespace vexa
