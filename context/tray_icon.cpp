/*
 * Exposes the tray PNG embedded at build time as a span over its constant bytes.
 */
#include "context/tray_icon.hpp"

#include <cstddef>

namespace vexa::generated {
extern const std::uint8_t tray_png[];
extern const std::size_t tray_png_size;
}  // namespace vexa::generated

namespace vexa {

std::span<const uint8_t> tray_icon_png() {
    return {generated::tray_png, generated::tray_png_size};
}

}  // namespace vexa
