/*
 * Checks parse_release_feed, which reads one JSON release record and, given an ordered target
 * list, picks the url and signature of the first target the record offers. A record can carry url
 * and signature at top level or per platform under "platforms". notes and pub_date are optional,
 * and "version" must parse as a semantic version. Every refusal has its own fixed text, compared
 * in full.
 */
#include "shell/services/updater/release_feed.hpp"

#include <gtest/gtest.h>

namespace shell::updater {
namespace {

// The order is the preference: the AppImage entry is taken over the plain one whenever both are
// present.
const std::vector<std::string> targets = {"linux-x86_64-appimage", "linux-x86_64"};

TEST(ReleaseFeed, ReadsTheRecordAndPicksTheFirstTargetPresent) {
    struct Case {
        std::string name, body, url, signature;
        std::optional<std::string> notes, pub_date;
    };
    // In "first target wins", linux-x86_64 comes first in the JSON, yet the appimage entry is
    // picked because it comes first in targets. In "second target", a platform not in targets is
    // ignored and the fallback target is used. "null notes" gives absent notes rather than an
    // error.
    const Case cases[] = {
        {"top level",
         R"({"version":"0.2.0","url":"https://h/p","signature":"c2ln"})",
         "https://h/p",
         "c2ln",
         {},
         {}},
        {"first target wins",
         R"({"version":"0.2.0","notes":"n","pub_date":"2024-01-01T00:00:00Z","platforms":{
             "linux-x86_64":{"url":"https://h/b","signature":"b"},
             "linux-x86_64-appimage":{"url":"https://h/a","signature":"a"}}})",
         "https://h/a", "a", "n", "2024-01-01T00:00:00Z"},
        {"second target",
         R"({"version":"0.2.0","platforms":{
             "darwin-aarch64":{"url":"x","signature":"x"},
             "linux-x86_64":{"url":"https://h/b","signature":"b"}}})",
         "https://h/b",
         "b",
         {},
         {}},
        {"null notes",
         R"({"version":"0.2.0","notes":null,"url":"u","signature":"s"})",
         "u",
         "s",
         {},
         {}},
    };
    for (const auto& c : cases) {
        auto r = parse_release_feed(c.body, targets);
        ASSERT_TRUE(r) << c.name << ": " << r.error().text();
        EXPECT_EQ(r->version_text, "0.2.0") << c.name;
        EXPECT_EQ(r->url, c.url) << c.name;
        EXPECT_EQ(r->signature, c.signature) << c.name;
        // Empty braces in a case mean the field must be absent. A wrong value or a present field
        // fails the comparison.
        EXPECT_EQ(r->notes, c.notes) << c.name;
        EXPECT_EQ(r->pub_date, c.pub_date) << c.name;
    }
}

TEST(ReleaseFeed, VersionTextIsTheUsualWrittenForm) {
    // version_text keeps the pre-release and build parts as written. pre holds the dot-separated
    // pre-release identifiers, so "rc.1" gives "rc" and "1", and the build part "b5" is not in it.
    auto r =
        parse_release_feed(R"({"version":"1.0.0-rc.1+b5","url":"u","signature":"s"})", targets);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->version_text, "1.0.0-rc.1+b5");
    EXPECT_EQ(r->version.pre, (std::vector<std::string>{"rc", "1"}));
}

TEST(ReleaseFeed, RefusesUnusableRecordsWithClearTexts) {
    // The windows case also has a top-level url and signature, yet it fails: once "platforms" is
    // present, the top-level pair is not taken as a fallback. The "looked for" list joins targets
    // with ", " in their order. An empty url or signature is refused both at top level and inside
    // a platform entry.
    const std::pair<std::string, std::string> cases[] = {
        {"", "the release feed is not valid JSON"},
        {"{\"version\":", "the release feed is not valid JSON"},
        {"[]", "the release record is not a JSON object"},
        {R"({"url":"u","signature":"s"})", "the release record has no \"version\""},
        {R"({"version":2,"url":"u","signature":"s"})",
         "the release record's \"version\" is not a string"},
        {R"({"version":"v0.2.0","url":"u","signature":"s"})",
         "the release record's \"version\" is not a semantic version: invalid version: major "
         "\"v0\" is not a number"},
        {R"({"version":"0.2.0","notes":5,"url":"u","signature":"s"})",
         "the release record's \"notes\" is not a string"},
        {R"({"version":"0.2.0","signature":"s"})", "the release record has no \"url\""},
        {R"({"version":"0.2.0","url":"u","signature":["s"]})",
         "the release record's \"signature\" is not a string"},
        {R"({"version":"0.2.0","platforms":[]})",
         "the release record's \"platforms\" is not an object"},
        {R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}},"url":"u","signature":"s"})",
         "the release offers no package for this platform (looked for: linux-x86_64-appimage, "
         "linux-x86_64)"},
        {R"({"version":"0.2.0","platforms":{"linux-x86_64":"u"}})",
         "the release record's platform \"linux-x86_64\" is not an object"},
        {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"u"}}})",
         "the release record's platform \"linux-x86_64\" has no \"signature\""},
        {R"({"version":"0.2.0","url":"","signature":"s"})",
         "the release record's \"url\" is empty"},
        {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"u","signature":""}}})",
         "the release record's platform \"linux-x86_64\"'s \"signature\" is empty"},
    };
    // Each body must fail, and the whole error text must match.
    for (const auto& [body, text] : cases) {
        auto r = parse_release_feed(body, targets);
        ASSERT_FALSE(r) << body;
        EXPECT_EQ(r.error().text(), text) << body;
    }
}

}  // namespace
}  // namespace shell::updater
