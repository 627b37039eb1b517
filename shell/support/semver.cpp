/*
 * Parses semantic version text into Version, prints it back, and orders versions. parse cuts build
 * metadata off at the first '+', then the pre-release at the first '-' of what remains, and
 * requires exactly three numeric fields in the rest; identifiers are kept as text, so a parsed
 * version prints back as the same text. compare ranks the numeric fields, then pre-release, then
 * build metadata, comparing digit-only identifiers by their text so numbers of any length never
 * overflow.
 */
#include "shell/support/semver.hpp"

#include <algorithm>
#include <charconv>

namespace shell::semver {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Empty text and signs fail the digit check; "0" passes but "01" does not; a value beyond
// uint64_t's range makes from_chars report an error, reported as too large.
Result<uint64_t> parse_number(std::string_view s, std::string_view what) {
    if (!is_digits(s)) return failf("invalid version: {} \"{}\" is not a number", what, s);
    if (s.size() > 1 && s[0] == '0') {
        return failf("invalid version: {} \"{}\" has a leading zero", what, s);
    }
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) {
        return failf("invalid version: {} \"{}\" is too large", what, s);
    }
    return value;
}

// Always yields at least one part and keeps empty ones: "" gives [""] and "1..2" gives ["1", "",
// "2"], so callers catch empty identifiers and missing fields.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t pos = s.find(sep, start);
        parts.push_back(s.substr(start, pos - start));
        if (pos == std::string_view::npos) return parts;
        start = pos + 1;
    }
}

// Dot-separated identifiers; numeric pre-release identifiers may not have leading zeros.
Result<std::vector<std::string>> parse_identifiers(std::string_view s, bool pre_release) {
    std::vector<std::string> out;
    for (std::string_view id : split(s, '.')) {
        if (id.empty()) return fail("invalid version: empty identifier");
        if (!std::all_of(id.begin(), id.end(), is_identifier_char)) {
            return failf("invalid version: identifier \"{}\" has a character outside [0-9A-Za-z-]",
                         id);
        }
        // Only all-digit pre-release identifiers are held to this; "0a" and build metadata "007"
        // pass.
        if (pre_release && is_digits(id) && id.size() > 1 && id[0] == '0') {
            return failf("invalid version: pre-release identifier \"{}\" has a leading zero", id);
        }
        out.emplace_back(id);
    }
    return out;
}

// Compares digit strings by length after stripping zeros, then by text: "007" against "10"
// compares "7" with "10" and ranks lower.
std::strong_ordering compare_numeric_text(std::string_view a, std::string_view b) {
    // Leading zeros may occur in build metadata; strip them so length decides magnitude.
    auto strip = [](std::string_view s) {
        std::size_t i = s.find_first_not_of('0');
        // All zeros strip to empty, so "0" and "00" tie here and fall to the raw comparison.
        return i == std::string_view::npos ? std::string_view() : s.substr(i);
    };
    std::string_view as = strip(a), bs = strip(b);
    if (as.size() != bs.size()) return as.size() <=> bs.size();
    if (auto c = as.compare(bs) <=> 0; c != 0) return c;
    return a.compare(b) <=> 0;  // "01" and "1": still ordered, so the order stays total
}

// semver.org §11.4: numeric identifiers numerically and below alphanumeric ones, others in
// ASCII order; a shorter list ranks lower when all its identifiers are equal.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        bool an = is_digits(a[i]), bn = is_digits(b[i]);
        std::strong_ordering c = std::strong_ordering::equal;
        if (an && bn) {
            c = compare_numeric_text(a[i], b[i]);
        } else if (an != bn) {
            c = an ? std::strong_ordering::less : std::strong_ordering::greater;
        } else {
            c = a[i].compare(b[i]) <=> 0;
        }
        if (c != 0) return c;
    }
    // So ["alpha"] ranks below ["alpha", "1"]; two empty lists are equal.
    return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) {
        if (!out.empty()) out += '.';
        out += id;
    }
    return out;
}

}  // namespace

Result<Version> Version::parse(std::string_view text) {
    Version v;
    std::string_view core = text;
    // '+' is split off first, so a '-' inside build metadata ("1.0.0+b-1") is not taken as a
    // pre-release start, while a pre-release may hold '-' itself ("1.0.0-a-b" gives the one
    // identifier "a-b").
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        auto build = parse_identifiers(core.substr(plus + 1), false);
        if (!build) return fail(build.error());
        v.build = std::move(*build);
        core = core.substr(0, plus);
    }
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        auto pre = parse_identifiers(core.substr(dash + 1), true);
        if (!pre) return fail(pre.error());
        v.pre = std::move(*pre);
        core = core.substr(0, dash);
    }
    auto numbers = split(core, '.');
    if (numbers.size() != 3) {
        return failf("invalid version: \"{}\" is not MAJOR.MINOR.PATCH", text);
    }
    static constexpr std::string_view names[] = {"major", "minor", "patch"};
    uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        auto n = parse_number(numbers[i], names[i]);
        if (!n) return fail(n.error());
        *fields[i] = *n;
    }
    return v;
}

std::string Version::to_string() const {
    std::string out = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre.empty()) out += "-" + join(pre);
    if (!build.empty()) out += "+" + join(build);
    return out;
}

std::strong_ordering compare(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    if (a.pre.empty() != b.pre.empty()) {
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
    // Build metadata only breaks ties: 1.0.0 ranks below 1.0.0+b because the empty list is
    // shorter.
    return compare_identifiers(a.build, b.build);
}

}  // namespace shell::semver
