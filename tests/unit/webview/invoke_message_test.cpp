#include "shell/webview/invoke_message.hpp"

#include <gtest/gtest.h>

#include <set>

#include "shell/webview/asset_content.hpp"
#include "shell/webview/download_name.hpp"
#include "shell/webview/invoke_key.hpp"
#include "shell/webview/load_queue.hpp"
#include "shell/webview/responder.hpp"

namespace shell::webview {
namespace {

constexpr std::string_view kKey = "4f3c";

struct DecodeCase {
    const char* name;
    const char* text;
    bool accepted;
};

TEST(DecodeInvokeMessage, AcceptsOnlyWellFormedMessagesWithTheKey) {
    const DecodeCase cases[] = {
        {"well formed", R"({"key":"4f3c","command":"notify","payload":{"title":"x"}})", true},
        {"extra members ignored", R"({"key":"4f3c","command":"notify","payload":{},"more":[1]})",
         true},
        {"malformed JSON", R"({"key":"4f3c","command":"notify","payload":{})", false},
        {"not an object", R"(["4f3c","notify",{}])", false},
        {"missing key", R"({"command":"notify","payload":{}})", false},
        {"wrong key", R"({"key":"4f3d","command":"notify","payload":{}})", false},
        {"key prefix", R"({"key":"4f3","command":"notify","payload":{}})", false},
        {"key not a string", R"({"key":4,"command":"notify","payload":{}})", false},
        {"missing command", R"({"key":"4f3c","payload":{}})", false},
        {"empty command", R"({"key":"4f3c","command":"","payload":{}})", false},
        {"array args", R"({"key":"4f3c","command":"notify","payload":[1]})", false},
        {"null args", R"({"key":"4f3c","command":"notify","payload":null})", false},
        {"string args", R"({"key":"4f3c","command":"notify","payload":"{}"})", false},
        {"missing args", R"({"key":"4f3c","command":"notify"})", false},
    };
    for (const auto& c : cases) {
        auto message = decode_invoke_message(c.text, kKey);
        EXPECT_EQ(message.has_value(), c.accepted) << c.name;
    }
    auto message =
        decode_invoke_message(R"({"key":"4f3c","command":"notify","payload":{"title":"x"}})", kKey);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->command, "notify");
    EXPECT_EQ(message->args, nlohmann::json({{"title", "x"}}));
}

TEST(InvokeKey, IsSixtyFourHexDigitsAndFreshEachTime) {
    std::set<std::string> keys;
    for (int i = 0; i < 4; ++i) {
        auto key = generate_invoke_key();
        ASSERT_TRUE(key) << key.error().text();
        EXPECT_EQ(key->size(), 64u);
        EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos);
        keys.insert(*key);
    }
    EXPECT_EQ(keys.size(), 4u);
    EXPECT_TRUE(keys_equal("abc", "abc"));
    EXPECT_FALSE(keys_equal("abc", "abd"));
    EXPECT_FALSE(keys_equal("abc", "abcd"));
}

TEST(Responder, SettlesExactlyOnce) {
    std::vector<std::string> sent;
    auto sink = [&sent](std::string envelope) { sent.push_back(std::move(envelope)); };
    {
        Responder r(sink);
        r.resolve(nlohmann::json{{"a", 1}});
        r.reject("late");
        r.resolve(2);
    }
    {
        Responder first(sink);
        Responder moved(std::move(first));
        moved.reject("bad <b> \"text\"");
    }  // the moved-from responder sends nothing
    { Responder dropped(sink); }
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(nlohmann::json::parse(sent[0]), nlohmann::json::parse(R"({"ok":{"a":1}})"));
    EXPECT_EQ(nlohmann::json::parse(sent[1]), nlohmann::json({{"err", "bad <b> \"text\""}}));
    EXPECT_EQ(nlohmann::json::parse(sent[2]), nlohmann::json({{"err", std::string(kNotAnswered)}}));
}

TEST(LoadQueue, HoldsTheLoadUntilTheLastCookieIsStored) {
    LoadQueue queue;
    EXPECT_EQ(queue.navigate("a"), "a");
    queue.cookie_started();
    queue.cookie_started();
    EXPECT_EQ(queue.navigate("b"), std::nullopt);
    EXPECT_EQ(queue.navigate("c"), std::nullopt);
    EXPECT_EQ(queue.cookie_finished(), std::nullopt);
    EXPECT_EQ(queue.cookie_finished(), "c");
    EXPECT_EQ(queue.cookie_finished(), std::nullopt);
}

TEST(AssetContent, MapsPathsAndTypes) {
    const std::pair<const char*, const char*> types[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/a/app.css", "text/css; charset=utf-8"},
        {"/app.js", "text/javascript; charset=utf-8"},
        {"/logo.png", "image/png"},
        {"/logo.svg", "image/svg+xml"},
        {"/data.json", "application/json"},
        {"/blob", "application/octet-stream"},
        {"/dir.v2/blob", "application/octet-stream"},
    };
    for (const auto& [path, type] : types) EXPECT_EQ(content_type_for(path), type) << path;
    EXPECT_EQ(asset_path("/"), "/index.html");
    EXPECT_EQ(asset_path(""), "/index.html");
    EXPECT_EQ(asset_path("/a/b.css"), "/a/b.css");
}

TEST(ProposedDestination, TakesOnlyThePlainFileName) {
    const std::pair<const char*, const char*> cases[] = {
        {"report.pdf", "/d/report.pdf"},
        {"../../etc/passwd", "/d/passwd"},
        {"", "/d/download"},
        {"..", "/d/download"},
        {"/", "/d/download"},
    };
    for (const auto& [suggested, expected] : cases) {
        EXPECT_EQ(proposed_destination("/d", suggested), std::filesystem::path(expected))
            << suggested;
    }
}

}  // namespace
}  // namespace shell::webview
