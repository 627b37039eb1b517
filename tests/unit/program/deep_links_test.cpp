#include "src/logic/deep_links.hpp"

#include <gtest/gtest.h>

#include "tests/unit/program/test_url.hpp"

namespace vexa {
namespace {

using testing::url;

TEST(DeepLinks, Targets) {
    const auto base = url("https://h.example/company-platform");
    // The callback target takes the base's scheme, host and port with its own fixed path, as the
    // port test below confirms.
    const std::string callback = "https://h.example/api/gmail/callback?";
    struct Case {
        const char* link;
        std::optional<std::string> target;  // nullopt: ignored
    };
    // The scheme matches in any case but the host only as written. An open link with any path,
    // port or query goes to the base itself. Only the exact path /callback on host gmail goes to
    // the callback, and the callback keeps just the state, code, scope and error parameters, in
    // order and with repeats.
    const Case cases[] = {
        {"vexa://open", base.href()},
        {"vexa://open/any/path?q=1#frag", base.href()},
        {"vexa://open:8080/x", base.href()},
        {"VEXA://open", base.href()},
        {"vexa://Open", std::nullopt},
        {"vexa:open", std::nullopt},
        {"vexa:///callback", std::nullopt},
        {"vexa://other/callback", std::nullopt},
        {"https://h.example/company-platform", std::nullopt},
        {"vexa://gmail", std::nullopt},
        {"vexa://gmail/callback/", std::nullopt},
        {"vexa://gmail/callback", callback + "via=desktop"},
        {"vexa://gmail/callback#frag", callback + "via=desktop"},
        {"vexa://gmail:99/callback?code=x", callback + "code=x&via=desktop"},
        {"vexa://gmail/callback?state=s&unrelated=u&code=a&code=b&via=web",
         callback + "state=s&code=a&code=b&via=desktop"},
        {"vexa://gmail/callback?scope=a+b+c", callback + "scope=a+b+c&via=desktop"},
        {"vexa://gmail/callback?scope=a%20b%20c", callback + "scope=a+b+c&via=desktop"},
        {"vexa://gmail/callback?state=%2B", callback + "state=%2B&via=desktop"},
        {"vexa://gmail/callback?%63ode=z", callback + "code=z&via=desktop"},
        {"vexa://gmail/callback?Code=z&error=denied", callback + "error=denied&via=desktop"},
        {"vexa://gmail/callback?&&code&scope=x=y", callback + "code=&scope=x%3Dy&via=desktop"},
        {"vexa://gmail/callback?state=%FF", callback + "state=%EF%BF%BD&via=desktop"},
    };
    // The callback query drops the fragment, the link's port and any via from the link, then
    // appends via=desktop. Values are decoded and written back form-encoded: %20 and + both end as
    // +, while %2B stays. A name such as %63ode is decoded before filtering, and '=' inside a
    // value becomes %3D. A bare name gets an empty value, and empty pairs vanish.
    for (const auto& c : cases) {
        auto target = deep_link_target(url(c.link), base);
        ASSERT_EQ(target.has_value(), c.target.has_value()) << c.link;
        if (target) {
            EXPECT_EQ(target->href(), *c.target) << c.link;
        }
    }
}

TEST(DeepLinks, CallbackKeepsTheBasePortAndDropsItsPath) {
    auto target = deep_link_target(url("vexa://gmail/callback?code=1"),
                                   url("https://h.example:8443/company-platform?q#f"));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->href(), "https://h.example:8443/api/gmail/callback?code=1&via=desktop");
}

TEST(DeepLinks, DesktopMarker) {
    struct Case {
        std::string query, out;
    };
    const Case cases[] = {{"", "via=desktop"}, {"code=1", "code=1&via=desktop"}};
    for (auto c : cases) {
        // The marker is joined with '&' only when the query already holds something.
        append_desktop_marker(c.query);
        EXPECT_EQ(c.query, c.out);
    }
}

TEST(DeepLinks, OpenedLinksPayload) {
    struct Case {
        const char* payload;
        std::optional<std::vector<std::string>> links;  // nullopt: event dropped
    };
    // The payload must be exactly one JSON array of absolute URL strings, with whitespace allowed.
    // One bad element, a relative URL or trailing text drops the whole event, while an empty array
    // gives an empty list.
    const Case cases[] = {
        {R"(["vexa://open"])", std::vector<std::string>{"vexa://open"}},
        {R"([])", std::vector<std::string>{}},
        {" [ \"vexa://open\" ,\n \"https://h.example/\" ] \n",
         std::vector<std::string>{"vexa://open", "https://h.example/"}},
        {R"(["vexa://open", 1])", std::nullopt},
        {R"(["vexa://open"] x)", std::nullopt},
        {R"(["vexa://open"]])", std::nullopt},
        {R"(["not a url"])", std::nullopt},
        {R"(["/relative"])", std::nullopt},
        {R"("vexa://open")", std::nullopt},
        {R"({"url":"vexa://open"})", std::nullopt},
        {"", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) {
        auto links = parse_opened_links(c.payload);
        ASSERT_EQ(links.has_value(), c.links.has_value()) << c.payload;
        if (!links) continue;
        std::vector<std::string> hrefs;
        for (const auto& link : *links) hrefs.push_back(link.href());
        EXPECT_EQ(hrefs, *c.links) << c.payload;
    }
}

TEST(DeepLinks, SecondLaunchArguments) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> link;
    };
    // The first argument with the vexa scheme in any case is taken, argv[0] included, and its host
    // is not checked; href shows the scheme lower-cased.
    const Case cases[] = {
        {"program path only", {"/usr/bin/vexa"}, std::nullopt},
        {"an https URL is never taken", {"/usr/bin/vexa", "https://h.example/"}, std::nullopt},
        {"option then link", {"/usr/bin/vexa", "--flag", "vexa://open"}, "vexa://open"},
        {"unhandled host still taken", {"/usr/bin/vexa", "-x", "vexa://nope"}, "vexa://nope"},
        {"first of two", {"/usr/bin/vexa", "vexa://a", "vexa://b"}, "vexa://a"},
        {"program path counts", {"vexa://open", "vexa://b"}, "vexa://open"},
        {"scheme in any case", {"/usr/bin/vexa", "VEXA://open"}, "vexa://open"},
        {"no arguments at all", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto link = second_launch_link(c.args);
        ASSERT_EQ(link.has_value(), c.link.has_value()) << c.name;
        if (link) {
            EXPECT_EQ(link->href(), *c.link) << c.name;
        }
    }
}

TEST(DeepLinks, IgnoringLine) {
    // The line quotes the link as given, keeping the capital letter in its host.
    EXPECT_EQ(ignoring_line(url("vexa://Open/x")), "ignoring deep link vexa://Open/x");
}

}  // namespace
}  // namespace vexa
