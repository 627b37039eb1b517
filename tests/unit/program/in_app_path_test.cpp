#include "src/logic/in_app_path.hpp"

#include <gtest/gtest.h>

#include "tests/unit/program/test_url.hpp"

namespace vexa {
namespace {

using testing::url;

std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(InAppPath, Check) {
    const auto base = url("https://h.example/company-platform");
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> href;  // nullopt: rejected
    };
    const Case cases[] = {
        {"empty", "", std::nullopt},
        {"no leading slash", "company-platform/chat", std::nullopt},
        {"leading blank", " /x", std::nullopt},
        {"lone slash is the root", "/", "https://h.example/"},
        {"network path", "//evil.example/x", std::nullopt},
        {"backslash anywhere", "/a\\b", std::nullopt},
        {"500 characters", "/" + repeat("a", 499), "https://h.example/" + repeat("a", 499)},
        {"501 characters", "/" + repeat("a", 500), std::nullopt},
        {"500 two-byte characters", "/" + repeat("\xC3\xA9", 499),
         "https://h.example/" + repeat("%C3%A9", 499)},
        {"query and fragment kept", "/company-platform/decisions/new?x=1#top",
         "https://h.example/company-platform/decisions/new?x=1#top"},
        {"tab then another host", "/\t/evil.example", std::nullopt},
        {"newline then another host", "/\n/evil.example", std::nullopt},
        {"dot-dot resolved", "/company-platform/../x", "https://h.example/x"},
        {"percent escapes kept", "/a%2Fb", "https://h.example/a%2Fb"},
        {"chat route", "/company-platform/chat", "https://h.example/company-platform/chat"},
    };
    for (const auto& c : cases) {
        auto r = check_in_app_path(base, c.path);
        ASSERT_EQ(r.has_value(), c.href.has_value()) << c.name;
        if (r) {
            EXPECT_EQ(r->href(), *c.href) << c.name;
        }
    }
}

TEST(InAppPath, JoinAloneSkipsTheChecks) {
    const auto base = url("https://h.example/company-platform");
    auto chat = join_in_app_path(base, kChatRoute);
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->href(), "https://h.example/company-platform/chat");
    auto other = join_in_app_path(base, "//other.example/x");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->href(), "https://other.example/x");
    EXPECT_FALSE(join_in_app_path(base, "https://[bad"));
}

}  // namespace
}  // namespace vexa
