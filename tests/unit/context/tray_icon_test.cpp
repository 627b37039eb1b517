/*
 * Checks that the tray icon bytes form a complete PNG. It must hold only the IHDR, IDAT and IEND
 * chunks, and its header must say 64 by 64, 8-bit RGBA, not interlaced.
 */
#include "context/tray_icon.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa {
namespace {

uint32_t be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

TEST(TrayIcon, IsA64SquareRgbaPngWithOnlyTheCriticalChunks) {
    const auto png = tray_icon_png();
    ASSERT_GT(png.size(), 8u + 25u);
    const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    ASSERT_TRUE(std::equal(signature, signature + 8, png.begin()));
    std::vector<std::string> chunks;
    size_t at = 8;
    // Each chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC, hence the step of
    // 12 plus length; ending exactly at the size rules out trailing or cut-off bytes.
    while (at + 12 <= png.size()) {
        const uint32_t length = be32(&png[at]);
        chunks.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
        at += 12 + length;
    }
    EXPECT_EQ(at, png.size());
    EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // The IHDR data starts at byte 16: after the 8-byte signature and the chunk's own length and
    // type fields.
    const uint8_t* ihdr = &png[16];
    EXPECT_EQ(be32(ihdr), 64u);      // width
    EXPECT_EQ(be32(ihdr + 4), 64u);  // height
    EXPECT_EQ(ihdr[8], 8);           // bits per channel
    EXPECT_EQ(ihdr[9], 6);           // RGBA
    EXPECT_EQ(ihdr[12], 0);          // not interlaced
}

}  // namespace
}  // namespace vexa
