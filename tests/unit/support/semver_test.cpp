/*
 * Tests semantic version handling. Valid strings must parse into their numeric fields and dotted
 * identifiers and print back unchanged, and invalid strings must fail with an "invalid version"
 * error. compare must rank a chain of versions exactly by position, with build metadata as a last
 * tie-breaker so that distinct texts never compare equal. PrintTo makes googletest show a Version
 * by its text in failure messages.
 */
#include "shell/support/semver.hpp"

#include <gtest/gtest.h>

namespace shell::semver {

// googletest finds PrintTo by argument-dependent lookup, so it must sit in Version's own
// namespace, outside the anonymous one.
void PrintTo(const Version& version, std::ostream* os) {
    *os << version.to_string();
}

namespace {

// A parse failure fails the current test and returns a default-constructed Version, so the
// caller's later checks still run.
Version v(std::string_view text) {
    auto r = Version::parse(text);
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().text());
    return r ? *r : Version{};
}

TEST(Semver, ParsesValidVersionsAndWritesThemBack) {
    struct Case {
        std::string_view text;
        uint64_t major, minor, patch;
        std::vector<std::string> pre, build;
    };
    // The cases cover hyphens inside identifiers, build identifiers with leading zeros (accepted,
    // unlike numeric pre-release ones), an alphanumeric pre-release starting with 0, and the
    // largest uint64 major.
    const Case cases[] = {
        {"0.1.10", 0, 1, 10, {}, {}},
        {"1.0.0-rc.1+b5", 1, 0, 0, {"rc", "1"}, {"b5"}},
        {"1.0.0-alpha-1.0", 1, 0, 0, {"alpha-1", "0"}, {}},
        {"1.0.0+001.sha-5114f85", 1, 0, 0, {}, {"001", "sha-5114f85"}},
        {"18446744073709551615.0.0", UINT64_MAX, 0, 0, {}, {}},
        {"1.2.3-0A.--", 1, 2, 3, {"0A", "--"}, {}},
    };
    for (const auto& c : cases) {
        Version got = v(c.text);
        EXPECT_EQ(got.major, c.major) << c.text;
        EXPECT_EQ(got.minor, c.minor) << c.text;
        EXPECT_EQ(got.patch, c.patch) << c.text;
        EXPECT_EQ(got.pre, c.pre) << c.text;
        EXPECT_EQ(got.build, c.build) << c.text;
        EXPECT_EQ(got.to_string(), c.text);
    }
}

TEST(Semver, RejectsInvalidVersions) {
    // The cases cover missing or extra fields, leading zeros, empty identifiers or sections,
    // surrounding whitespace, illegal characters including a non-ASCII one, and a major one past
    // UINT64_MAX.
    const std::string_view cases[] = {
        "",
        "1",
        "1.2",
        "1.2.3.4",
        "v1.2.3",
        "01.2.3",
        "1.02.3",
        "1.2.03",
        "1.2.3-",
        "1.2.3+",
        "1.2.3-01",
        "1.2.3-a..b",
        "1.2.3-a_b",
        "1.2.3+a+b",
        " 1.2.3",
        "1.2.3 ",
        "-1.2.3",
        "1.2.x",
        "18446744073709551616.0.0",
        "1.2.3-é",
    };
    for (auto text : cases) {
        auto r = Version::parse(text);
        EXPECT_FALSE(r) << "accepted: \"" << text << "\"";
        if (!r) {
            EXPECT_TRUE(r.error().text().starts_with("invalid version")) << r.error().text();
        }
    }
}

TEST(Semver, LeadingZeroErrorNamesTheField) {
    auto r = Version::parse("1.02.3");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "invalid version: minor \"02\" has a leading zero");
}

// Each version ranks strictly above the one before; the chain includes semver.org §11's example.
TEST(Semver, PrecedenceChain) {
    // Build metadata is ranked too: +b comes before +b.2, which comes before +b.10, so numeric
    // identifiers compare as numbers, not as text.
    const std::string_view chain[] = {
        "0.1.1",       "0.1.10-rc.1",  "0.1.10",        "0.1.10+b",      "0.1.10+b.2",
        "0.1.10+b.10", "0.2.0",        "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
        "1.0.0-beta",  "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",
        "1.0.1",       "1.1.0",        "2.0.0",         "10.0.0",
    };
    for (std::size_t i = 0; i < std::size(chain); ++i) {
        for (std::size_t j = 0; j < std::size(chain); ++j) {
            // i <=> j is a std::strong_ordering, so every pair, including each version with
            // itself, must match its chain position. This checks equality and symmetry, not only
            // neighbours.
            EXPECT_EQ(compare(v(chain[i]), v(chain[j])), i <=> j) << chain[i] << " vs " << chain[j];
        }
    }
}

TEST(Semver, BuildMetadataBreaksTiesSoTheOrderIsTotal) {
    // A version without build metadata ranks below the same version with some, and a numeric
    // identifier ranks below an alphanumeric one.
    EXPECT_LT(v("1.0.0"), v("1.0.0+0"));
    EXPECT_TRUE(compare(v("1.0.0+1"), v("1.0.0+01")) != 0);  // numerically equal, still distinct
    EXPECT_LT(v("1.0.0+9"), v("1.0.0+a"));
    EXPECT_EQ(v("1.0.0-rc.1+x"), v("1.0.0-rc.1+x"));
    EXPECT_LT(v("1.0.0-rc.1+zzz"), v("1.0.0-rc.2"));
}

}  // namespace
}  // namespace shell::semver
