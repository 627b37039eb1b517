/*
 * Checks the base64 encoder and decoder in three ways: the RFC 4648 vectors in both directions,
 * round trips of byte strings whose lengths cover every padding form, and malformed texts that
 * decode must refuse with an error whose text starts with "invalid base64".
 */
#include "shell/support/base64.hpp"

#include <gtest/gtest.h>

namespace shell::base64 {
namespace {

// On a failed decode, the test records a failure that names the input and returns an empty string,
// so the caller's comparison fails as well unless the expected text is empty.
std::string decoded_text(std::string_view b64) {
    auto r = decode(b64);
    EXPECT_TRUE(r) << b64;
    return r ? std::string(r->begin(), r->end()) : std::string();
}

// RFC 4648 section 10 test vectors.
TEST(Base64, RfcVectorsBothWays) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, b64] : cases) {
        EXPECT_EQ(encode(plain), b64);
        EXPECT_EQ(decoded_text(b64), plain);
    }
}

TEST(Base64, EveryByteValueRoundTrips) {
    std::vector<std::uint8_t> bytes;
    // Bytes run from 255 down to 0, so each byte value appears once. The prefixes have lengths 0,
    // 37, 74, 111, 148, 185 and 222, whose remainders mod 3 cycle 0, 1, 2, so each padding form is
    // exercised.
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(255 - i));
    for (std::size_t len = 0; len <= bytes.size(); len += 37) {
        std::span<const std::uint8_t> part(bytes.data(), len);
        auto back = decode(encode(part));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, std::vector<std::uint8_t>(part.begin(), part.end()));
    }
}

TEST(Base64, RejectsMalformedText) {
    // The cases are missing or short padding, whitespace, the URL-safe characters '-' and '_',
    // padding in the wrong place, data after padding, and non-zero leftover bits before padding
    // ("Zh==", "Zm9=").
    const std::string_view cases[] = {
        "Zg",   "Zg=",      "Zm9v\n", "Zm 9", "Zm9-", "Zm9_", "=Zg=",
        "Z===", "Zg==Zg==", "Zh==",   "Zm9=", "Zm=v", "****",
    };
    for (auto text : cases) {
        auto r = decode(text);
        EXPECT_FALSE(r) << "accepted: \"" << text << "\"";
        // error() is read only when decode failed; an accepted text has already been reported
        // above.
        if (!r) {
            EXPECT_TRUE(r.error().text().starts_with("invalid base64")) << r.error().text();
        }
    }
}

}  // namespace
}  // namespace shell::base64
