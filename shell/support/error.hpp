#pragma once
// Errors are values: every fallible call returns Result<T>, whose error carries a display text.
// Write `return fail("text");` for an error and test with `if (!r)`, `r.error().text()`.
// Use only Result/fail (not std::expected directly): the fuzzing build uses clang, whose
// libstdc++ headers hide std::expected, and gets the small stand-in in expected_compat.hpp.

#include <string>
#include <utility>

#include <fmt/format.h>

#include "shell/support/expected_compat.hpp"

namespace shell {

struct Error {
    std::string message;

    const std::string& text() const { return message; }
};

template <class T = void>
using Result = compat::expected<T, Error>;

inline compat::unexpected<Error> fail(std::string message) {
    return compat::unexpected<Error>(Error{std::move(message)});
}

inline compat::unexpected<Error> fail(Error error) {
    return compat::unexpected<Error>(std::move(error));
}

template <class... Args>
compat::unexpected<Error> failf(fmt::format_string<Args...> f, Args&&... args) {
    return compat::unexpected<Error>(Error{fmt::format(f, std::forward<Args>(args)...)});
}

}  // namespace shell
