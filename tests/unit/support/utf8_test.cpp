/*
 * Tests the UTF-8 helpers. sanitize replaces each maximal invalid subpart with one U+FFFD and
 * leaves valid text, NUL included, unchanged. append and decode round-trip every encoded length,
 * and append writes U+FFFD for surrogates and values above U+10FFFF. keep_first cuts to a count of
 * characters without splitting one.
 */
#include "shell/support/utf8.hpp"

#include <gtest/gtest.h>

namespace shell::utf8 {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(Utf8, SanitizeReplacesEachMaximalInvalidSubpart) {
    struct Case {
        std::string name, in, out;
    };
    // An overlong, surrogate or out-of-range lead can never begin a valid sequence, so each of its
    // bytes gets its own replacement. A sequence that begins well but is cut short collapses into
    // a single replacement.
    const Case cases[] = {
        {"ascii", "abc", "abc"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80"},
        {"overlong two-byte slash", "\xC0\xAF", fffd + fffd},
        {"overlong three-byte", "\xE0\x80\xAF", fffd + fffd + fffd},
        {"overlong four-byte", "\xF0\x80\x80\xAF", fffd + fffd + fffd + fffd},
        {"surrogate", "a\xED\xA0\x80z", "a" + fffd + fffd + fffd + "z"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"lead F5", "\xF5\x80", fffd + fffd},
        {"stray continuation", "a\x80z", "a" + fffd + "z"},
        {"truncated three-byte at end", "a\xE2\x80", "a" + fffd},
        {"truncated four-byte before ascii", "\xF0\x9F\x98z", fffd + "z"},
        {"highest scalar", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize(c.in), c.out) << c.name;
}

TEST(Utf8, DecodeAppendRoundTrip) {
    const std::u32string scalars = {U'a', U'\u00E9', U'\u2026', U'\U0001F600', U'\U0010FFFF', 0};
    std::string text;
    for (char32_t c : scalars) append(text, c);
    // That is 1 byte each for ASCII and NUL, 2 for U+00E9, 3 for U+2026 and 4 for each
    // supplementary scalar, 15 bytes in all.
    EXPECT_EQ(text.size(), 1u + 2 + 3 + 4 + 4 + 1);
    auto back = decode(text);
    EXPECT_EQ(std::u32string(back.begin(), back.end()), scalars);
    EXPECT_EQ(count_scalars(text), scalars.size());
}

TEST(Utf8, AppendRefusesNonScalars) {
    std::string out;
    append(out, 0xD800);
    append(out, 0x110000);
    EXPECT_EQ(out, fffd + fffd);
}

TEST(Utf8, KeepFirstCutsBetweenCharacters) {
    const std::string text = "a\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80z";  // a é … 😀 z
    struct Case {
        std::size_t n;
        std::string out;
    };
    // n counts characters, not bytes: n=4 keeps 1+2+3+4=10 bytes, and any n past the end keeps the
    // whole text.
    const Case cases[] = {
        {0, ""},
        {1, "a"},
        {2, "a\xC3\xA9"},
        {3, "a\xC3\xA9\xE2\x80\xA6"},
        {4, "a\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80"},
        {5, text},
        {300, text},
    };
    for (const auto& c : cases) {
        std::string kept = keep_first(text, c.n);
        EXPECT_EQ(kept, c.out) << c.n;
        // A cut inside a multi-byte character would leave an invalid tail, which sanitize would
        // then change.
        EXPECT_EQ(sanitize(kept), kept) << "split inside a character at n=" << c.n;
    }
}

}  // namespace
}  // namespace shell::utf8
