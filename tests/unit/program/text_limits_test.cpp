#include "src/logic/text_limits.hpp"

#include <gtest/gtest.h>

namespace vexa {
namespace {

std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(TextLimits, TruncateCountsCharactersNotBytes) {
    const std::string emoji = "\xF0\x9F\x98\x80";
    struct Case {
        const char* name;
        std::string in, out;
    };
    const Case cases[] = {
        {"301 ASCII cut to 300", repeat("a", 301), repeat("a", 300)},
        {"300 four-byte characters whole", repeat(emoji, 300), repeat(emoji, 300)},
        {"301 four-byte characters cut between characters", repeat(emoji, 301), repeat(emoji, 300)},
        {"short unchanged", "hi", "hi"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(truncate_chars(c.in), c.out) << c.name;
    EXPECT_EQ(truncate_chars("a\xC3\xA9"
                             "b",
                             2),
              "a\xC3\xA9");
}

}  // namespace
}  // namespace vexa
