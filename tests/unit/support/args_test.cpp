/*
 * Checks arg and arg_with, which decode one key of a command's JSON arguments into a typed value
 * or an error text. The table test decodes key v of command cmd for four target types through
 * decode, which turns either outcome into a pair of success and text, so one expected string
 * covers both. Every error text starts with a prefix naming the key and command, followed by a
 * reason that quotes the offending value and its kind.
 */
#include "shell/support/args.hpp"

#include <gtest/gtest.h>

namespace shell {
namespace {

using nlohmann::json;

// Selects which arg instantiation decode calls, since a table row cannot hold a type.
enum class Kind { String, OptString, U32, Bool };

struct ArgCase {
    const char* name;
    Kind kind;
    const char* args;      // the argument object as the page sent it
    const char* expected;  // the decoded value as JSON, or the exact error text
    // Whether decoding should succeed; it also says whether expected is JSON or an error text.
    bool ok;
};

template <class T>
json as_json(const T& v) {
    return json(v);
}
// Turns an empty optional into JSON null, as the opt_null and opt_missing rows expect.
json as_json(const std::optional<std::string>& v) {
    return v ? json(*v) : json(nullptr);
}

// Decodes the key "v" of command "cmd" and gives the value back as JSON, or the error text.
std::pair<bool, std::string> decode(Kind kind, const json& args) {
    // Generic, so one lambda handles the Result of each of the four types.
    auto done = [](auto r) -> std::pair<bool, std::string> {
        if (!r) return {false, r.error().text()};
        return {true, as_json(*r).dump()};
    };
    switch (kind) {
        case Kind::String:
            return done(arg<std::string>(args, "cmd", "v"));
        case Kind::OptString:
            return done(arg<std::optional<std::string>>(args, "cmd", "v"));
        case Kind::U32:
            return done(arg<uint32_t>(args, "cmd", "v"));
        case Kind::Bool:
            return done(arg<bool>(args, "cmd", "v"));
    }
    // Reached only for a Kind value outside the enumerators.
    return {false, "unreachable"};
}

class ArgDecoding : public testing::TestWithParam<ArgCase> {};

TEST_P(ArgDecoding, GivesValueOrExactError) {
    const ArgCase& c = GetParam();
    auto [ok, text] = decode(c.kind, json::parse(c.args));
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(text, c.expected);
}

// Every error row expects this text in front of its reason.
constexpr const char* prefix = "invalid args `v` for command `cmd`: ";

std::vector<ArgCase> cases() {
    static std::vector<std::string> keep;  // owns the error texts the cases point into
    auto err = [](const char* reason) {
        keep.push_back(std::string(prefix) + reason);
        return keep.back().c_str();
    };
    // With room for 64 texts, push_back never moves the strings that earlier rows point into, as
    // long as the table stays within 64 errors.
    keep.reserve(64);
    // The rows show a missing key and non-object arguments giving the same missing-key error, null
    // and a missing key both accepted for the optional string, a whole float such as 2.0 refused
    // as u32, and 4294967296 or -1 refused while 0 and 4294967295 pass.
    return {
        {"string", Kind::String, R"({"v":"hi"})", R"("hi")", true},
        {"string_empty", Kind::String, R"({"v":""})", R"("")", true},
        {"string_missing", Kind::String, R"({})", err("command cmd missing required key v"), false},
        {"string_null", Kind::String, R"({"v":null})", err("invalid type: null, expected a string"),
         false},
        {"string_number", Kind::String, R"({"v":7})",
         err("invalid type: integer `7`, expected a string"), false},
        {"string_bool", Kind::String, R"({"v":false})",
         err("invalid type: boolean `false`, expected a string"), false},
        {"string_array", Kind::String, R"({"v":["a"]})",
         err("invalid type: sequence, expected a string"), false},
        {"string_object", Kind::String, R"({"v":{}})", err("invalid type: map, expected a string"),
         false},
        {"args_not_object", Kind::String, R"(["hi"])", err("command cmd missing required key v"),
         false},
        {"opt_string", Kind::OptString, R"({"v":"/chat"})", R"("/chat")", true},
        {"opt_null", Kind::OptString, R"({"v":null})", "null", true},
        {"opt_missing", Kind::OptString, R"({"w":1})", "null", true},
        {"opt_number", Kind::OptString, R"({"v":1.5})",
         err("invalid type: floating point `1.5`, expected a string"), false},
        {"u32_zero", Kind::U32, R"({"v":0})", "0", true},
        {"u32_max", Kind::U32, R"({"v":4294967295})", "4294967295", true},
        {"u32_over", Kind::U32, R"({"v":4294967296})",
         err("invalid value: integer `4294967296`, expected u32"), false},
        {"u32_negative", Kind::U32, R"({"v":-1})", err("invalid value: integer `-1`, expected u32"),
         false},
        {"u32_fraction", Kind::U32, R"({"v":2.5})",
         err("invalid type: floating point `2.5`, expected u32"), false},
        {"u32_float_whole", Kind::U32, R"({"v":2.0})",
         err("invalid type: floating point `2.0`, expected u32"), false},
        {"u32_null", Kind::U32, R"({"v":null})", err("invalid type: null, expected u32"), false},
        {"u32_string", Kind::U32, R"({"v":"7"})", err("invalid type: string \"7\", expected u32"),
         false},
        {"u32_missing", Kind::U32, R"({})", err("command cmd missing required key v"), false},
        {"bool_true", Kind::Bool, R"({"v":true})", "true", true},
        {"bool_false", Kind::Bool, R"({"v":false})", "false", true},
        {"bool_string", Kind::Bool, R"({"v":"7"})",
         err("invalid type: string \"7\", expected a boolean"), false},
        {"bool_quoted", Kind::Bool, R"({"v":"a\"b\\c\n"})",
         err(R"(invalid type: string "a\"b\\c\n", expected a boolean)"), false},
        {"bool_number", Kind::Bool, R"({"v":1})",
         err("invalid type: integer `1`, expected a boolean"), false},
        {"bool_null", Kind::Bool, R"({"v":null})", err("invalid type: null, expected a boolean"),
         false},
    };
}

// Names each generated test after its row, so a failure shows which case it was; the names must be
// unique identifiers.
INSTANTIATE_TEST_SUITE_P(Table, ArgDecoding, testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// An integer built in code is stored signed, unlike a parsed 5, and must still decode as u32.
TEST(ArgDecoding, SignedValuesBuiltInCodeDecodeAsU32) {
    EXPECT_EQ(*arg<uint32_t>(json{{"v", 5}}, "cmd", "v"), 5u);
}

// A custom decoder's own reason gets the same prefix, here for key n and command half.
TEST(ArgDecoding, CustomDecoderReasonIsWrapped) {
    auto even = [](const json& v) -> Result<int> {
        // Refuses non-integers and odd numbers with one reason; get<int>() is only reached after
        // the integer check.
        if (!v.is_number_integer() || v.get<int>() % 2)
            return fail(invalid_type(v, "an even number"));
        return v.get<int>();
    };
    EXPECT_EQ(*arg_with<int>(json{{"n", 4}}, "half", "n", even), 4);
    auto r = arg_with<int>(json{{"n", 3}}, "half", "n", even);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "invalid args `n` for command `half`: invalid type: integer `3`, expected an even "
              "number");
}

}  // namespace
}  // namespace shell
