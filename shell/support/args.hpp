#pragma once
// The invoke argument decoder: reads one argument of a command by key from the JSON argument
// object the page sent. A failure reads "invalid args `<key>` for command `<command>`: <reason>",
// where the reason names a missing key or describes the mismatch as a JSON reader would
// ("invalid type: string \"7\", expected a boolean").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "shell/support/error.hpp"

namespace shell {

// What a JSON value is, for reasons: "null", "boolean `true`", "integer `-1`",
// "floating point `2.5`", "string \"7\"", "sequence", "map".
std::string json_unexpected(const nlohmann::json& value);
// "invalid type: <what value is>, expected <expected>": the value is of the wrong kind.
std::string invalid_type(const nlohmann::json& value, std::string_view expected);
// "invalid value: <what value is>, expected <expected>": the right kind, out of range.
std::string invalid_value(const nlohmann::json& value, std::string_view expected);
// "invalid length <length>, expected <expected>".
std::string invalid_length(size_t length, std::string_view expected);

std::string args_error(std::string_view command, std::string_view key, std::string_view reason);

// Decoders of one JSON value; the error text is the bare reason. Specialise for more types, or
// pass any callable of the same shape to arg_with.
template <class T>
struct ArgDecoder;

template <>
struct ArgDecoder<std::string> {
    static Result<std::string> decode(const nlohmann::json& value);
};
template <>
struct ArgDecoder<std::optional<std::string>> {
    static Result<std::optional<std::string>> decode(const nlohmann::json& value);
};
template <>
struct ArgDecoder<uint32_t> {
    static Result<uint32_t> decode(const nlohmann::json& value);
};
template <>
struct ArgDecoder<bool> {
    static Result<bool> decode(const nlohmann::json& value);
};
template <>
struct ArgDecoder<nlohmann::json> {
    static Result<nlohmann::json> decode(const nlohmann::json& value) { return value; }
};

namespace detail {
template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

const nlohmann::json* find_arg(const nlohmann::json& args, std::string_view key);
}  // namespace detail

// A missing key is an error, except for an optional T, which is then empty.
template <class T, class Decode>
Result<T> arg_with(const nlohmann::json& args, std::string_view command, std::string_view key,
                   Decode&& decode) {
    const nlohmann::json* value = detail::find_arg(args, key);
    if (!value) {
        if constexpr (detail::is_optional<T>) {
            return T{};
        } else {
            return fail(args_error(
                command, key, fmt::format("command {} missing required key {}", command, key)));
        }
    }
    Result<T> decoded = decode(*value);
    if (!decoded) return fail(args_error(command, key, decoded.error().text()));
    return decoded;
}

template <class T>
Result<T> arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
    return arg_with<T>(args, command, key, &ArgDecoder<T>::decode);
}

}  // namespace shell
