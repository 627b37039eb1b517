#include "context/window_icon.hpp"

#include <array>

namespace vexa {

namespace {

// Geometry in eighths of a pixel, so that the 4 x 4 samples per pixel fall on whole numbers:
// a green square over pixels 3..28 with round corners, a white bar with round ends at 10..21
// by 14..17. The same picture as icons/make_icons.py draws.
struct RoundRect {
    int left, top, right, bottom, radius;

    constexpr bool contains(int x, int y) const {
        if (x < left || x >= right || y < top || y >= bottom) return false;
        const int cx =
            x < left + radius ? left + radius : (x > right - radius ? right - radius : x);
        const int cy =
            y < top + radius ? top + radius : (y > bottom - radius ? bottom - radius : y);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    }
};

constexpr RoundRect square{3 * 8, 3 * 8, 29 * 8, 29 * 8, 6 * 8};
constexpr RoundRect bar{10 * 8, 14 * 8, 22 * 8, 18 * 8, 2 * 8};
constexpr int samples = 4;
constexpr std::array<int, 3> green{0x05, 0x96, 0x69};

constexpr uint8_t blend(int from, int to, int part, int whole) {
    return static_cast<uint8_t>((from * (whole - part) + to * part + whole / 2) / whole);
}

constexpr std::array<uint8_t, window_icon_size * window_icon_size * 4> draw() {
    std::array<uint8_t, window_icon_size * window_icon_size * 4> px{};
    for (int row = 0; row < window_icon_size; ++row) {
        for (int col = 0; col < window_icon_size; ++col) {
            int in_square = 0, in_bar = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    const int x = col * 8 + sx * 2 + 1, y = row * 8 + sy * 2 + 1;
                    if (!square.contains(x, y)) continue;
                    ++in_square;
                    if (bar.contains(x, y)) ++in_bar;
                }
            }
            if (in_square == 0) continue;  // stays fully transparent
            uint8_t* p = &px[static_cast<size_t>((row * window_icon_size + col) * 4)];
            for (int c = 0; c < 3; ++c) p[c] = blend(green[c], 0xFF, in_bar, in_square);
            p[3] = blend(0, 0xFF, in_square, samples * samples);
        }
    }
    return px;
}

constexpr auto pixels = draw();

}  // namespace

std::span<const uint8_t> window_icon_rgba() {
    return pixels;
}

}  // namespace vexa
