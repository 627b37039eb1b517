// The URL facts the program relies on: origins for the in-app path check and navigation rules,
// joins onto the application's base URL, and the form encoding.
#include <gtest/gtest.h>

#include "shell/support/url.hpp"

namespace {

using shell::url::Origin;
using shell::url::Url;

// Parses against an optional base. On error it fails the current test and returns a default Url so
// that later checks still run.
Url parse(std::string_view text, const Url* base = nullptr) {
    auto u = Url::parse(text, base);
    EXPECT_TRUE(u) << text << ": " << (u ? "" : u.error().text());
    return u ? *u : Url();
}

TEST(UrlOrigin, SameOriginTable) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Default ports, host case, credentials, hex IPv4 shorthand and long IPv6 forms all normalize
    // away, while scheme, port or subdomain differences do not. blob: takes its inner URL's
    // origin. file, about and data URLs have opaque origins, which never compare equal even for
    // identical text.
    const Case cases[] = {
        {"https://h.example/company-platform", "https://h.example:443/x?y#z", true},
        {"https://h.example/", "https://H.EXAMPLE/", true},
        {"https://h.example/", "https://user:pw@h.example/", true},
        {"https://h.example/", "http://h.example/", false},
        {"https://h.example/", "https://h.example:8443/", false},
        {"https://h.example/", "https://sub.h.example/", false},
        {"https://127.0.0.1/", "https://0x7f.1/", true},
        {"https://[::1]/", "https://[0:0::1]:443/", true},
        {"blob:https://h.example/uuid", "https://h.example/", true},
        {"file:///tmp/a", "file:///tmp/a", false},
        {"about:blank", "about:blank", false},
        {"data:text/plain,x", "data:text/plain,x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse(c.a).origin() == parse(c.b).origin(), c.same) << c.a << " vs " << c.b;
    }
}

TEST(UrlOrigin, SerializationAndParts) {
    // Scheme and host are lowercased and the username keeps its case. The default port 443 is
    // dropped, so port() is empty while port_or_default() still gives 443.
    Url u = parse("HTTPS://User@H.Example:443/company-platform");
    EXPECT_EQ(u.href(), "https://User@h.example/company-platform");
    EXPECT_EQ(u.scheme(), "https");
    EXPECT_EQ(u.host(), "h.example");
    EXPECT_EQ(u.port(), std::nullopt);
    EXPECT_EQ(u.port_or_default(), 443);
    EXPECT_EQ(u.origin().serialize(), "https://h.example");
    EXPECT_EQ(parse("http://h.example:8080/").origin().serialize(), "http://h.example:8080");
    // A URL with an opaque origin serializes that origin as "null".
    EXPECT_EQ(parse("mailto:a@b.example").origin().serialize(), "null");
    Origin opaque = Origin::opaque();
    // An opaque origin is unequal even to itself, which the file, about and data rows above rely
    // on.
    EXPECT_FALSE(opaque == opaque);
    EXPECT_TRUE(Origin::tuple("https", "h.example", std::nullopt) ==
                parse("https://h.example/").origin());
}

TEST(UrlJoin, OntoApplicationBase) {
    Url base = parse("https://h.example/company-platform");
    struct Case {
        const char* path;
        const char* href;  // nullptr: the join must fail
    };
    // Tab and newline are stripped before parsing, so "/\t/evil.example" becomes the
    // scheme-relative "//evil.example". Backslashes count as slashes for https. Dot segments
    // resolve even when percent-encoded, bad escapes stay literal, and a port above 65535 or an
    // unclosed IPv6 bracket must fail the join.
    const Case cases[] = {
        {"/", "https://h.example/"},
        {"/company-platform/chat", "https://h.example/company-platform/chat"},
        {"/company-platform/decisions/new?x=1#top",
         "https://h.example/company-platform/decisions/new?x=1#top"},
        {"/a/../b/./c", "https://h.example/b/c"},
        {"/a/%2e%2E/b", "https://h.example/b"},
        {"/%41%zz", "https://h.example/%41%zz"},
        {"/\t/evil.example", "https://evil.example/"},
        {"/\n/evil.example/x", "https://evil.example/x"},
        {"\\\\evil.example", "https://evil.example/"},
        {"//evil.example:99999", nullptr},
        {"http://[::1", nullptr},
    };
    for (const Case& c : cases) {
        auto joined = Url::parse(c.path, &base);
        if (c.href == nullptr) {
            EXPECT_FALSE(joined) << c.path;
        } else {
            ASSERT_TRUE(joined) << c.path;
            EXPECT_EQ(joined->href(), c.href) << c.path;
        }
    }
    // Checks the stripped-tab case through host() as well, so the result is confirmed as a host
    // and not only as serialized text.
    EXPECT_EQ(parse("/\t/evil.example", &base).host(), "evil.example");
}

TEST(UrlSetters, QueryAndFragment) {
    Url u = parse("https://h.example/p?old#frag");
    u.set_query("a=1&b=2");
    EXPECT_EQ(u.href(), "https://h.example/p?a=1&b=2#frag");
    u.set_fragment(std::nullopt);
    // Setting nullopt removes the '?' or '#' entirely, leaving no empty marker behind.
    u.set_query(std::nullopt);
    EXPECT_EQ(u.href(), "https://h.example/p");
    // An empty fragment differs from an absent one and keeps a bare '#'.
    u.set_fragment("");
    EXPECT_EQ(u.href(), "https://h.example/p#");
    // The serialized form must parse back into an equal Url, the empty fragment included.
    EXPECT_EQ(parse(u.href()), u);
}

TEST(UrlForm, ParseAndSerialize) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // '+' and %20 decode to spaces, and the empty pair between "&&" is skipped. A name without '='
    // gets an empty value and invalid escapes stay literal. %FF and the truncated %C3 each become
    // one U+FFFD.
    auto pairs = shell::url::form_urlencoded_parse("q=a+b%20c&&flag&x=%ZZ&bad=%FF%C3&=v");
    EXPECT_EQ(pairs, (Pairs{{"q", "a b c"},
                            {"flag", ""},
                            {"x", "%ZZ"},
                            {"bad", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                            {"", "v"}}));
    EXPECT_EQ(shell::url::form_urlencoded_serialize({{"q", "a b c"}}), "q=a+b+c");
    // Space becomes '+'. Only ASCII alphanumerics and '*', '-', '.', '_' pass unescaped, so '~'
    // and '!' are escaped and é becomes its two UTF-8 bytes.
    EXPECT_EQ(shell::url::form_urlencoded_encode("a b+c&d=é*-._~!"),
              "a+b%2Bc%26d%3D%C3%A9*-._%7E%21");
    // A pair holding reserved characters and a three-byte character must survive serializing and
    // then parsing.
    EXPECT_EQ(shell::url::form_urlencoded_parse(
                  shell::url::form_urlencoded_serialize({{"k y", "v&=+%\xE2\x82\xAC"}})),
              (Pairs{{"k y", "v&=+%\xE2\x82\xAC"}}));
}

}  // namespace
