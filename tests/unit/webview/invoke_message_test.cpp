/*
 * Unit tests for the plain logic behind the webview bridge, with no window or engine involved.
 * They cover decoding a page's invoke message, including the key, length and argument-depth checks
 * that come before any parsing, and the bracket-depth counter those checks use. They also cover
 * invoke-key generation and comparison, the Responder that answers an invocation once, and the
 * LoadQueue that holds navigation while cookies are stored. The rest covers asset paths and
 * content types, and the file name a download is offered under. Most tests run a table of cases
 * through one function and print the case name on failure.
 */
#include "shell/webview/invoke_message.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include <fmt/format.h>

#include "shell/webview/asset_content.hpp"
#include "shell/webview/download_name.hpp"
#include "shell/webview/invoke_key.hpp"
#include "shell/webview/load_queue.hpp"
#include "shell/webview/responder.hpp"

namespace shell::webview {
namespace {

// Every test message carries this key. Decoding compares the message's "key" member with it, so
// the "4f3d", "4f3" and numeric keys below are refused.
constexpr std::string_view kKey = "4f3c";

// One row: a label printed on failure, the raw message text, and whether decoding should give a
// message.
struct DecodeCase {
    const char* name;
    const char* text;
    bool accepted;
};

// Together the rows set the rule. The text must be a JSON object whose key is a string equal to
// kKey, whose command is a non-empty string, and whose payload is an object. Members beyond these
// are ignored.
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
    // Acceptance alone is not enough: the decoded command and the payload, stored as args, must
    // come through unchanged.
    auto message =
        decode_invoke_message(R"({"key":"4f3c","command":"notify","payload":{"title":"x"}})", kKey);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->command, "notify");
    EXPECT_EQ(message->args, nlohmann::json({{"title", "x"}}));
}

// `depth` levels of `open` around an empty arguments object's content.
std::string nested_args(size_t depth, std::string_view open, std::string_view close) {
    // The outer object is the first level and each open adds one. For example depth 3 with "["
    // gives {"a":[[0]]}, three levels deep.
    std::string args = "{\"a\":";
    for (size_t i = 1; i < depth; ++i) args += open;
    args += "0";
    for (size_t i = 1; i < depth; ++i) args += close;
    return args + "}";
}

// The doubled braces are fmt's escape for literal braces. The arguments become the payload of an
// echo command.
std::string envelope(std::string_view key, const std::string& args) {
    return fmt::format(R"({{"key":"{}","command":"echo","payload":{}}})", key, args);
}

// The refusal kind shows the order of the checks. A 100000-deep payload under a wrong key is
// Dropped, not TooDeep. So is a too-deep payload when the key member is not first, so depth is
// judged only once the key is found at the front.
TEST(DecodeInvokeMessage, BoundsTheArgumentsDepthWithoutParsingDeeperOnes) {
    // The TooDeep text below puts this bound at 256 levels. Exactly the bound is accepted and one
    // more is refused.
    const size_t bound = kMaxInvokeArgsDepth;
    struct Case {
        const char* name;
        std::string text;
        std::optional<InvokeRefusal> refusal;  // nullopt: accepted
    };
    // A single JSON string holding 100000 '[' characters; since depth counts only brackets outside
    // strings, this is accepted.
    const std::string deep_string = "\"" + std::string(100000, '[') + "\"";
    const Case cases[] = {
        {"at the bound", envelope(kKey, nested_args(bound, "[", "]")), std::nullopt},
        {"objects at the bound", envelope(kKey, nested_args(bound, "{\"b\":", "}")), std::nullopt},
        {"one over", envelope(kKey, nested_args(bound + 1, "[", "]")), InvokeRefusal::TooDeep},
        {"a hundred thousand", envelope(kKey, nested_args(100000, "[", "]")),
         InvokeRefusal::TooDeep},
        // Unclosed brackets are as deep as closed ones.
        {"unclosed", envelope(kKey, "{\"a\":" + std::string(100000, '{')), InvokeRefusal::TooDeep},
        {"brackets inside a string count for nothing",
         envelope(kKey, "{\"a\":" + deep_string + "}"), std::nullopt},
        {"an escaped quote does not end the string",
         envelope(kKey, R"({"a":"\")" + std::string(1000, '[') + "\"}"), std::nullopt},
        {"without the key", envelope("0000", nested_args(100000, "[", "]")),
         InvokeRefusal::Dropped},
        {"the key in second place",
         fmt::format(R"({{"command":"echo","key":"{}","payload":{}}})", kKey,
                     nested_args(bound + 1, "[", "]")),
         InvokeRefusal::Dropped},
    };
    for (const auto& c : cases) {
        auto message = decode_invoke_message(c.text, kKey);
        if (!c.refusal) {
            EXPECT_TRUE(message.has_value()) << c.name;
        } else {
            // ASSERT rather than EXPECT, because error() must not be read from an accepted result.
            ASSERT_FALSE(message.has_value()) << c.name;
            EXPECT_EQ(message.error(), *c.refusal) << c.name;
        }
    }
    EXPECT_EQ(refusal_text(InvokeRefusal::TooDeep), "the arguments nest deeper than 256 levels");
}

TEST(DecodeInvokeMessage, RefusesAnOverlongTextBeforeParsingIt) {
    // Filler as long as the whole bound, so a short prefix plus all of it is always over the
    // limit.
    const std::string filler(kMaxInvokeMessageBytes, 'x');
    const std::string at_bound_args = "{\"a\":\"\"}";
    std::string at_bound = envelope(kKey, at_bound_args);
    // The envelope ends with "}} after the empty string value of "a". Inserting size minus 3 from
    // the end puts the padding inside that string, so the text stays valid JSON and grows to
    // exactly kMaxInvokeMessageBytes.
    at_bound.insert(at_bound.size() - 3,
                    filler.substr(0, kMaxInvokeMessageBytes - at_bound.size()));
    ASSERT_EQ(at_bound.size(), kMaxInvokeMessageBytes);
    EXPECT_TRUE(decode_invoke_message(at_bound, kKey).has_value());

    std::string over = at_bound;
    // One more character inside the string gives bound plus one bytes of valid JSON, so the
    // refusal comes from the length alone.
    over.insert(over.size() - 3, "x");
    EXPECT_EQ(decode_invoke_message(over, kKey).error(), InvokeRefusal::TooLarge);
    // Not even valid JSON: the length alone decides, so the text is never parsed.
    EXPECT_EQ(decode_invoke_message(R"({"key":"4f3c",)" + filler, kKey).error(),
              InvokeRefusal::TooLarge);
    // Over-long text with a wrong key, or with no key at all, is Dropped rather than TooLarge, so
    // the key check comes before the length check.
    EXPECT_EQ(decode_invoke_message(R"({"key":"4f3d",)" + filler, kKey).error(),
              InvokeRefusal::Dropped);
    EXPECT_EQ(decode_invoke_message(filler, kKey).error(), InvokeRefusal::Dropped);
    EXPECT_EQ(refusal_text(InvokeRefusal::TooLarge), "the message is longer than 8 MiB");
}

// The second argument is the bound. A bare scalar has depth 0.
TEST(JsonNestingDepth, CountsBracketsOutsideStrings) {
    EXPECT_EQ(json_nesting_depth("1", 10), 0u);
    EXPECT_EQ(json_nesting_depth("[]", 10), 1u);
    EXPECT_EQ(json_nesting_depth(R"({"a":[{}],"b":[]})", 10), 3u);
    // Quoted brackets do not count, and the escaped backslash must not hide the closing quote
    // after it. Only the outer array and the inner object count, giving 2.
    EXPECT_EQ(json_nesting_depth(R"(["]]]", "\\", "[[[", {"\"[": 1}])", 10), 2u);
    // Stops once past the bound.
    EXPECT_EQ(json_nesting_depth(std::string(1000, '['), 5), 6u);
}

// Four calls must give four distinct keys of 64 lowercase hex digits.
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
    // keys_equal needs the same length and the same characters, so a key that only starts with the
    // other one is refused.
    EXPECT_TRUE(keys_equal("abc", "abc"));
    EXPECT_FALSE(keys_equal("abc", "abd"));
    EXPECT_FALSE(keys_equal("abc", "abcd"));
}

// Only the first resolve or reject is sent, and later calls are ignored. A moved-from responder
// sends nothing, and one destroyed unanswered sends an error carrying kNotAnswered.
TEST(Responder, SettlesExactlyOnce) {
    std::vector<std::string> sent;
    // Collects each envelope in the order it was sent.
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
        // Quotes and angle brackets must come back unchanged once the envelope is parsed, so they
        // have to be escaped as a JSON string.
        moved.reject("bad <b> \"text\"");
    }  // the moved-from responder sends nothing
    { Responder dropped(sink); }
    // One envelope per scope: the first resolve, the moved responder's reject, and the dropped
    // responder's default answer.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(nlohmann::json::parse(sent[0]), nlohmann::json::parse(R"({"ok":{"a":1}})"));
    EXPECT_EQ(nlohmann::json::parse(sent[1]), nlohmann::json({{"err", "bad <b> \"text\""}}));
    EXPECT_EQ(nlohmann::json::parse(sent[2]), nlohmann::json({{"err", std::string(kNotAnswered)}}));
}

// With no cookie pending, navigate hands back the URL to load now. While cookies are pending it
// returns nothing and keeps only the latest URL, which the last cookie_finished releases. A finish
// with nothing held returns nothing.
TEST(LoadQueue, HoldsTheLoadUntilTheLastCookieIsStored) {
    LoadQueue queue;
    EXPECT_EQ(queue.navigate("a"), "a");
    queue.cookie_started();
    queue.cookie_started();
    EXPECT_EQ(queue.navigate("b"), std::nullopt);
    EXPECT_EQ(queue.navigate("c"), std::nullopt);
    EXPECT_EQ(queue.cookie_finished(), std::nullopt);
    // "b" was replaced by "c" while cookies were pending, so only "c" is loaded.
    EXPECT_EQ(queue.cookie_finished(), "c");
    EXPECT_EQ(queue.cookie_finished(), std::nullopt);
}

// The type comes from the extension, and text types carry a utf-8 charset. A path without an
// extension, or with a dot only in a folder name, is octet-stream.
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
    // An empty path and the root both map to the index page.
    EXPECT_EQ(asset_path("/"), "/index.html");
    EXPECT_EQ(asset_path(""), "/index.html");
    EXPECT_EQ(asset_path("/a/b.css"), "/a/b.css");
}

// Only the last plain name of the suggestion is kept, so "../../etc/passwd" lands as passwd in the
// folder. Names that leave nothing usable ("", "..", "/") become "download".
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
