#pragma once
// Semantic versions as https://semver.org/spec/v2.0.0.html defines them, with a total order.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/support/error.hpp"

namespace shell::semver {

struct Version {
    uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;    // pre-release identifiers
    std::vector<std::string> build;  // build metadata identifiers

    // Strict: no leading "v", no leading zeros in numbers, no empty identifiers.
    static Result<Version> parse(std::string_view text);
    std::string to_string() const;  // "0.1.10", "1.0.0-rc.1+b5"
};

// Precedence: major, minor, patch numerically; a version without pre-release ranks above one
// with; pre-release identifiers as semver.org orders them; build metadata compared last as a
// tie-break (identifier by identifier, numeric ones numerically), so the order is total.
std::strong_ordering compare(const Version& a, const Version& b);
inline auto operator<=>(const Version& a, const Version& b) {
    return compare(a, b);
}
inline bool operator==(const Version& a, const Version& b) {
    return compare(a, b) == 0;
}

}  // namespace shell::semver
