#include "shell/acl/glob.hpp"

#include <gtest/gtest.h>

namespace shell::acl {
namespace {

struct GlobCase {
    const char* pattern;
    const char* subject;
    bool matches;
};

class GlobMatch : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatch, AgreesWithTable) {
    const GlobCase& c = GetParam();
    auto p = GlobPattern::compile(c.pattern);
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->matches(c.subject), c.matches) << c.pattern << " vs " << c.subject;
    EXPECT_EQ(p->text(), c.pattern);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlobMatch,
    testing::Values(GlobCase{"main", "main", true}, GlobCase{"main", "Main", false},
                    GlobCase{"main", "main2", false}, GlobCase{"main", "", false},
                    GlobCase{"", "", true}, GlobCase{"*", "", true},
                    GlobCase{"*", "any/thing", true}, GlobCase{"main-*", "main-2", true},
                    GlobCase{"main-*", "main", false}, GlobCase{"m?in", "main", true},
                    GlobCase{"m?in", "min", false}, GlobCase{"w[0-9]", "w7", true},
                    GlobCase{"w[0-9]", "wx", false}, GlobCase{"w[!0-9]", "wx", true},
                    GlobCase{"w[]x]", "w]", true}, GlobCase{"**a", "bba", true},
                    GlobCase{"http://127.0.0.1:8080/*", "http://127.0.0.1:8080/", true},
                    GlobCase{"http://127.0.0.1:8080/*", "http://127.0.0.1:8080/a/b?c#d", true},
                    GlobCase{"http://127.0.0.1:8080/*", "http://127.0.0.1:8081/", false},
                    GlobCase{"http://127.0.0.1:8080/*", "http://127.0.0.1:8080.evil.test/", false},
                    GlobCase{"http://127.0.0.1:8080/*", "http://127.0.0.1:8080@evil.test/", false},
                    GlobCase{"http://127.0.0.1:8080/*", "https://127.0.0.1:8080/", false},
                    GlobCase{"a*b*c", "aXbYbZc", true}, GlobCase{"a*b*c", "aXbYbZ", false}));

TEST(GlobCompile, RefusesUnterminatedClass) {
    for (const char* bad : {"w[0-9", "[", "[!"}) {
        auto p = GlobPattern::compile(bad);
        ASSERT_FALSE(p) << bad;
        EXPECT_NE(p.error().text().find(bad), std::string::npos);
    }
}

TEST(GlobMatch, LongRunsStayLinear) {
    auto p = GlobPattern::compile("*a*a*a*a*a*a*b");
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->matches(std::string(20000, 'a')));
}

}  // namespace
}  // namespace shell::acl
