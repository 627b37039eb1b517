/*
 * Parses a URL host into its serialized form. A bracketed input is an IPv6 address, an opaque host
 * is checked for forbidden code points and percent-encoded, and any other host is percent-decoded,
 * mapped to ASCII, checked, and turned into dotted IPv4 when its last label is a number. The IPv4
 * helpers split on dots, read each part as decimal, octal or hex, and pack the parts into one
 * 32-bit address.
 */
#include "shell/support/host.hpp"

#include <vector>

#include "shell/support/percent_encoding.hpp"
#include "shell/support/utf8.hpp"

namespace shell::url {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    // Reached only for a hex letter: OR with 0x20 lowers an uppercase letter, so 'B' and 'b' both
    // give 11.
    return (c | 0x20) - 'a' + 10;
}

// An empty input or a trailing dot yields an empty last part, so the result is never empty: "1.2."
// gives "1", "2" and "".
std::vector<std::string_view> split_on_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

// https://url.spec.whatwg.org/#ipv4-number-parser; values above 2^32 saturate, which is all
// the callers need to tell an overflow.
Result<uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return fail("empty IPv4 part");
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        radix = 16;
        input.remove_prefix(2);
    } else if (input.size() >= 2 && input[0] == '0') {
        radix = 8;
        input.remove_prefix(1);
    }
    uint64_t value = 0;
    for (char c : input) {
        unsigned digit = 0;
        if (radix == 16 && is_hex(c)) {
            digit = static_cast<unsigned>(hex_value(c));
        } else if (is_digit(c) && static_cast<unsigned>(c - '0') < radix) {
            digit = static_cast<unsigned>(c - '0');
        } else {
            return fail("invalid IPv4 part");
        }
        value = value * radix + digit;
        // Capping at 2^33 stays above every accepted limit, so later range checks still fail, and
        // the next multiply cannot overflow 64 bits.
        if (value > (uint64_t{1} << 33)) value = uint64_t{1} << 33;
    }
    return value;
}

Result<std::string> parse_opaque_host(std::string_view input) {
    for (char c : input) {
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
            return fail("forbidden host code point");
    }
    return percent_encode(input, EncodeSet::c0_control);
}

Result<std::string> parse_bracketed(std::string_view input) {
    if (input.size() < 2 || input.back() != ']') return fail("unclosed IPv6 address");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail(address.error());
    return "[" + serialize_ipv6(*address) + "]";
}

}  // namespace

bool is_forbidden_host_code_point(char32_t c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

bool is_forbidden_domain_code_point(char32_t c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool ends_in_a_number(std::string_view domain) {
    auto parts = split_on_dots(domain);
    // One trailing dot is ignored, so "1.2.3.4." ends in a number, while an empty domain gives one
    // empty part and does not.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    // Only the hexadecimal form can parse without being all digits.
    return parse_ipv4_number(last).has_value();
}

Result<uint32_t> parse_ipv4(std::string_view input) {
    auto parts = split_on_dots(input);
    // Only one trailing empty part is dropped, so "1..2" keeps its empty middle part, which then
    // fails as an empty IPv4 part.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail("IPv4 address with too many parts");
    std::vector<uint64_t> numbers;
    for (std::string_view part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return fail(n.error());
        numbers.push_back(*n);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return fail("IPv4 address part out of range");
    }
    uint64_t last = numbers.back();
    // The last part fills the bytes the others leave: with two parts it must be below 2^24, so
    // "1.16777215" is 1.255.255.255.
    if (last >= (uint64_t{1} << (8 * (5 - numbers.size())))) {
        return fail("IPv4 address out of range");
    }
    uint64_t address = last;
    // Each earlier part takes its own byte from the top: part 0 is shifted by 24, part 1 by 16 and
    // part 2 by 8.
    for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<uint32_t>(address);
}

std::string serialize_ipv4(uint32_t address) {
    return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                       address & 0xFF);
}

std::string serialize_ipv6(const Ipv6Address& address) {
    // The first longest run of zero pieces, if longer than one piece.
    int compress = -1;
    int best = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        // Strictly greater keeps the first of equal runs, and starting best at 1 leaves a lone
        // zero piece written out.
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j == i ? i + 1 : j;
    }
    std::string out;
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        // The compressed run writes "::" at the start, or one ":" after the previous piece's
        // colon, so 1:0:0:0:0:0:0:1 gives "1::1".
        if (i == compress) {
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        out += fmt::format("{:x}", address[i]);
        if (i != 7) out += ':';
    }
    return out;
}

Result<std::string> parse_host(std::string_view input, HostKind kind) {
    if (!input.empty() && input.front() == '[') return parse_bracketed(input);
    if (kind == HostKind::opaque) return parse_opaque_host(input);
    std::string domain = utf8::sanitize(percent_decode(input));
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return fail(ascii.error());
    for (char c : *ascii) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return fail("forbidden domain code point");
    }
    if (ends_in_a_number(*ascii)) {
        auto v4 = parse_ipv4(*ascii);
        if (!v4) return fail(v4.error());
        return serialize_ipv4(*v4);
    }
    return std::move(*ascii);
}

}  // namespace shell::url
