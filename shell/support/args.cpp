/*
 * Builds the reason texts and decodes the basic argument types. Each decoder checks the JSON kind
 * first and, on a mismatch, describes the value with json_unexpected, so the reason names both
 * what came and what was expected; arg_with then wraps it with the command and key.
 */
#include "shell/support/args.hpp"

#include <limits>

#include <fmt/format.h>

namespace shell {

namespace {

// Quoted with the escapes a reader needs to see where the text ends.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    // Each byte is judged alone, so the bytes of a multi-byte UTF-8 sequence, all at least 0x80,
    // pass through unchanged.
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\u{{{:x}}}", c);
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// Shortest round-trip form, always with a fraction or exponent so it reads as a float.
std::string float_text(double v) {
    std::string s = fmt::format("{}", v);
    // The shortest form of 2.0 is "2", which gains ".0" here, while "2.5", "1e+20", "inf" and
    // "nan" each already hold one of these letters and stay as they are.
    if (s.find_first_of(".einf") == std::string::npos) s += ".0";
    return s;
}

}  // namespace

std::string json_unexpected(const nlohmann::json& value) {
    using V = nlohmann::json::value_t;
    switch (value.type()) {
        case V::null:
            return "null";
        case V::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case V::number_integer:
            return fmt::format("integer `{}`", value.get<int64_t>());
        case V::number_unsigned:
            return fmt::format("integer `{}`", value.get<uint64_t>());
        case V::number_float:
            return fmt::format("floating point `{}`", float_text(value.get<double>()));
        case V::string:
            return "string " + quoted(value.get<std::string>());
        case V::array:
            return "sequence";
        case V::object:
            return "map";
        case V::binary:
            return "byte array";
        case V::discarded:
            break;
    }
    return "nothing";
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", json_unexpected(value), expected);
}

std::string invalid_value(const nlohmann::json& value, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", json_unexpected(value), expected);
}

std::string invalid_length(size_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string args_error(std::string_view command, std::string_view key, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

namespace detail {

const nlohmann::json* find_arg(const nlohmann::json& args, std::string_view key) {
    // An args value that is not an object, such as null or an array, has no keys, so every key is
    // reported missing and optional ones decode as empty.
    if (!args.is_object()) return nullptr;
    auto it = args.find(std::string(key));
    return it == args.end() ? nullptr : &*it;
}

}  // namespace detail

Result<std::string> ArgDecoder<std::string>::decode(const nlohmann::json& value) {
    if (!value.is_string()) return fail(invalid_type(value, "a string"));
    return value.get<std::string>();
}

Result<std::optional<std::string>> ArgDecoder<std::optional<std::string>>::decode(
    const nlohmann::json& value) {
    // A JSON null and a missing key both give an empty optional, and any other non-string value is
    // an error.
    if (value.is_null()) return std::optional<std::string>{};
    if (!value.is_string()) return fail(invalid_type(value, "a string"));
    return std::optional<std::string>(value.get<std::string>());
}

// Values built in code may hold a non-negative number as signed; parsed ones hold it unsigned.
Result<uint32_t> ArgDecoder<uint32_t>::decode(const nlohmann::json& value) {
    constexpr uint64_t max = std::numeric_limits<uint32_t>::max();
    // A parsed 4294967295 is accepted here, while 4294967296 fails the bound and falls to the
    // invalid value error below.
    if (value.is_number_unsigned() && value.get<uint64_t>() <= max)
        return static_cast<uint32_t>(value.get<uint64_t>());
    // is_number_integer is also true for unsigned values, so those are excluded here to read only
    // signed storage, where -1 fails the sign test.
    if (value.is_number_integer() && !value.is_number_unsigned() && value.get<int64_t>() >= 0 &&
        static_cast<uint64_t>(value.get<int64_t>()) <= max)
        return static_cast<uint32_t>(value.get<int64_t>());
    // Integers out of range, such as -1 or 2^32, are the right kind with a wrong value; a float is
    // the wrong kind, so 3.0 reads "invalid type: floating point `3.0`, expected u32".
    if (value.is_number_integer()) return fail(invalid_value(value, "u32"));
    return fail(invalid_type(value, "u32"));
}

Result<bool> ArgDecoder<bool>::decode(const nlohmann::json& value) {
    if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

}  // namespace shell
