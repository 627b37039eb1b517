/*
 * Checks DeepLinkService against tables of inputs: which settings give which schemes, which launch
 * arguments count as current links, and how a second launch replaces them. Each test builds a
 * service with create, either directly or through make, then reads schemes() or current_links(),
 * or gives handle_second_launch an emitter lambda that records every event and payload. The
 * expected values show the scheme part of a link lowercased with the rest kept as written, the
 * program path at argv[0] skipped, and arguments of other schemes dropped.
 */
#include "shell/services/deep_link.hpp"

#include <gtest/gtest.h>

namespace vexa::testing {
namespace {

using shell::services::DeepLinkService;
using Links = std::optional<std::vector<std::string>>;

// Configures the single scheme vexa; every test that goes through make uses it.
const nlohmann::json kSettings = {{"desktop", {{"schemes", {"vexa"}}}}};

// A failed create is reported here once with its error text, and nullptr comes back in place of a
// service.
std::unique_ptr<DeepLinkService> make(const std::vector<std::string>& argv) {
    auto service = DeepLinkService::create(kSettings, argv);
    EXPECT_TRUE(service) << service.error().text();
    return service ? std::move(*service) : nullptr;
}

// Null or empty settings give an empty scheme list, not an error. A string in place of an array,
// an array holding a number, or a desktop value that is not an object makes create fail. Names are
// lowercased, so Vexa is read as vexa.
TEST(DeepLinks, SettingsNameTheSchemes) {
    struct Case {
        nlohmann::json settings;
        std::optional<std::vector<std::string>> schemes;  // nullopt: refused
    } cases[] = {
        {kSettings, std::vector<std::string>{"vexa"}},
        {{{"desktop", {{"schemes", {"Vexa", "other"}}}}},
         std::vector<std::string>{"vexa", "other"}},
        {nullptr, std::vector<std::string>{}},
        {nlohmann::json::object(), std::vector<std::string>{}},
        {{{"desktop", {{"schemes", "vexa"}}}}, std::nullopt},
        {{{"desktop", {{"schemes", {1}}}}}, std::nullopt},
        {{{"desktop", "vexa"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.dump());
        auto service = DeepLinkService::create(c.settings, {"/usr/bin/vexa"});
        // Compares success against failure first, so *c.schemes is read only when a list is
        // expected.
        ASSERT_EQ(service.has_value(), c.schemes.has_value());
        if (service) {
            EXPECT_EQ((*service)->schemes(), *c.schemes);
        }
    }
}

// Only arguments after argv[0] with a configured scheme, in any case, count, and they keep their
// order. With none, current_links gives nullopt rather than an empty list; in the third case
// --flag and the https link are dropped.
TEST(DeepLinks, CurrentLinksAreTheArgumentsOfAConfiguredScheme) {
    struct Case {
        std::vector<std::string> argv;
        Links links;
    } cases[] = {
        {{"/usr/bin/vexa"}, std::nullopt},
        {{"/usr/bin/vexa", "vexa://open"}, Links{{"vexa://open"}}},
        {{"/usr/bin/vexa", "--flag", "VEXA://gmail/callback?code=1", "https://a.example/",
          "vexa://open/x"},
         Links{{"vexa://gmail/callback?code=1", "vexa://open/x"}}},
        {{"vexa://open"}, std::nullopt},  // the program path is not an argument
        {{"/usr/bin/vexa", "not a url", "mailto:a@b.example"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.back());
        EXPECT_EQ(make(c.argv)->current_links(), c.links);
    }
}

TEST(DeepLinks, ASecondLaunchOfOneLinkReplacesTheLinksAndEmitsIt) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> payload;  // nullopt: nothing emitted, links unchanged
    } cases[] = {
        {{"/usr/bin/vexa", "vexa://open/x?y=1"}, R"(["vexa://open/x?y=1"])"},
        {{"/usr/bin/vexa", "VEXA://Open"}, R"(["vexa://Open"])"},
        {{"/usr/bin/vexa", "https://a.example/"}, std::nullopt},
        {{"/usr/bin/vexa", "--new-window", "vexa://open"}, std::nullopt},
        {{"/usr/bin/vexa", "not a url"}, std::nullopt},
        {{"/usr/bin/vexa"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The empty list is traced as (none), since back() cannot be called on it.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
        auto service = make({"/usr/bin/vexa", "vexa://open/start", "vexa://open/second"});
        std::vector<std::pair<std::string, std::string>> emitted;
        service->handle_second_launch(c.args, [&](std::string event, std::string payload) {
            emitted.emplace_back(std::move(event), std::move(payload));
        });
        if (c.payload) {
            ASSERT_EQ(emitted.size(), 1u);
            EXPECT_EQ(emitted[0].first, "deep-link://new-url");
            EXPECT_EQ(emitted[0].second, *c.payload);
            // Reads the link out of the expected payload, so the replaced links are checked
            // against the same text the event carried.
            const auto link = nlohmann::json::parse(*c.payload)[0].get<std::string>();
            EXPECT_EQ(service->current_links(), Links{{link}});
        } else {
            EXPECT_TRUE(emitted.empty());
            EXPECT_EQ(service->current_links(),
                      (Links{{"vexa://open/start", "vexa://open/second"}}));
        }
    }
}

}  // namespace
}  // namespace vexa::testing
