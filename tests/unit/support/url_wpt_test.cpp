// The URL Standard's own conformance data (web-platform-tests), read at test time.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/support/host.hpp"
#include "shell/support/url.hpp"
#include "shell/support/utf8.hpp"

namespace {

using nlohmann::json;
using shell::url::Url;

const std::string kDataDir = VEXA_SOURCE_DIR "/../shared/testdata/wpt-url/";

// Inputs (with their base) whose expected result this parser does not reach, and why.
const std::map<std::string, std::string> kKnownFailures = {};

// Hosts whose expected form comes from UTS 46 for Unicode 16 and later, while the ICU on this
// platform (72) carries the Unicode 15 mapping table.
const std::string kOldUts46 = "mapping changed in UTS 46 for Unicode 16";
const std::map<std::string, std::string> kKnownHostFailures = {
    {"look\\u180eout.net", kOldUts46},  // U+180E is now ignored
    {"look\\u206bout.net", kOldUts46},  // U+206B is now ignored
    {"\\u04c0.com", kOldUts46},         // U+04C0 now maps to U+04CF
    {"\\u2183.com", kOldUts46},         // U+2183 now maps to U+2184
    {"\\u2f868.com", kOldUts46},        // U+2F868 is now mapped
    {"\\u1e9e.com", kOldUts46},         // U+1E9E now maps to U+00DF, not "ss"
    {"\\u1e9e.foo.com", kOldUts46},
};

// The input with non-ASCII code points written as \uXXXX, for the tables above.
std::string escaped(const std::string& utf8) {
    std::string out;
    for (char32_t c : shell::utf8::decode(shell::utf8::sanitize(utf8))) {
        out += c < 0x80 ? std::string(1, static_cast<char>(c))
                        : fmt::format("\\u{:04x}", static_cast<uint32_t>(c));
    }
    return out;
}

std::optional<json> load(const std::string& name) {
    std::ifstream file(kDataDir + name);
    if (!file) return std::nullopt;
    return json::parse(file);
}

// The URL API's getters (https://url.spec.whatwg.org/#api), from the record.
std::map<std::string, std::string> components(const Url& u) {
    std::string host = u.host().value_or("");
    std::string port = u.port() ? std::to_string(*u.port()) : "";
    const auto& q = u.query();
    const auto& f = u.fragment();
    return {
        {"href", u.href()},
        {"protocol", u.scheme() + ":"},
        {"username", u.username()},
        {"password", u.password()},
        {"host", port.empty() ? host : host + ":" + port},
        {"hostname", host},
        {"port", port},
        {"pathname", u.path()},
        {"search", q && !q->empty() ? "?" + *q : ""},
        {"hash", f && !f->empty() ? "#" + *f : ""},
        {"origin", u.origin().serialize()},
    };
}

// Empty when the case passes, else what went wrong.
std::string check_case(const json& c) {
    std::optional<Url> base;
    if (c.contains("base") && c["base"].is_string()) {
        auto b = Url::parse(c["base"].get<std::string>());
        if (!b) return "base does not parse: " + b.error().text();
        base = *b;
    }
    auto parsed = Url::parse(c["input"].get<std::string>(), base ? &*base : nullptr);
    bool expect_failure = c.value("failure", false);
    if (expect_failure) return parsed ? "parsed as " + parsed->href() : "";
    if (!parsed) return "failed: " + parsed.error().text();
    std::string faults;
    for (const auto& [name, value] : components(*parsed)) {
        if (!c.contains(name)) continue;
        std::string want = c[name].get<std::string>();
        if (want != value) faults += name + " '" + value + "' != '" + want + "'; ";
    }
    return faults;
}

std::string case_key(const json& c) {
    std::string base =
        c.contains("base") && c["base"].is_string() ? c["base"].get<std::string>() : "";
    return c["input"].get<std::string>() + " | " + base;
}

TEST(UrlWpt, UrlTestData) {
    auto data = load("urltestdata.json");
    if (!data) GTEST_SKIP() << "no URL Standard test data in " << kDataDir;
    int passed = 0;
    int failed = 0;
    for (const json& c : *data) {
        if (!c.is_object()) continue;
        std::string key = case_key(c);
        std::string fault = check_case(c);
        if (fault.empty()) {
            ++passed;
            EXPECT_FALSE(kKnownFailures.contains(key)) << "listed as failing but passes: " << key;
            continue;
        }
        ++failed;
        if (!kKnownFailures.contains(key)) ADD_FAILURE() << key << ": " << fault;
    }
    std::printf("URL Standard cases: %d passed, %d failed\n", passed, failed);
    EXPECT_GT(passed, 0);
}

TEST(UrlWpt, ToAscii) {
    auto data = load("toascii.json");
    if (!data) GTEST_SKIP() << "no URL Standard test data in " << kDataDir;
    int failed = 0;
    for (const json& c : *data) {
        if (!c.is_object()) continue;
        std::string input = c["input"].get<std::string>();
        // Through the parser, as the host of a special URL.
        auto parsed = Url::parse("https://" + input + "/x");
        std::optional<std::string> want;
        if (!c["output"].is_null()) want = c["output"].get<std::string>();
        std::optional<std::string> got;
        if (parsed) got = parsed->host();
        bool known = kKnownHostFailures.contains(escaped(input));
        failed += got != want;
        if (known) {
            EXPECT_NE(got, want) << "listed as failing but passes: " << escaped(input);
        } else {
            EXPECT_EQ(got, want) << escaped(input);
        }
    }
    std::printf("URL Standard host cases: %d failed as known\n", failed);
}

TEST(UrlWpt, PercentEncoding) {
    auto data = load("percent-encoding.json");
    if (!data) GTEST_SKIP() << "no URL Standard test data in " << kDataDir;
    for (const json& c : *data) {
        if (!c.is_object() || !c["output"].contains("utf-8")) continue;
        std::string input = c["input"].get<std::string>();
        std::string want = c["output"]["utf-8"].get<std::string>();
        // The query of a special URL, as the data's own harness takes it.
        auto parsed = Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
        ASSERT_TRUE(parsed) << input;
        EXPECT_EQ(parsed->query(), want) << input;
        EXPECT_EQ(parsed->fragment(), want) << input;
    }
}

}  // namespace
