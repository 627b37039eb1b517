// https://url.spec.whatwg.org/#concept-ipv6-parser
#include <string_view>

#include "shell/support/host.hpp"

namespace shell::url {
namespace {

// What c() and next() return past the input's end; the parsing loops stop on it.
constexpr char kEnd = '\0';

// Single-use: run() advances the position and piece state from their initial values, so parse_ipv6
// builds a fresh parser per call.
class Ipv6Parser {
  public:
    explicit Ipv6Parser(std::string_view input) : in_(input) {}

    Result<Ipv6Address> run() {
        // A leading "::" leaves piece 0 zero and marks compression at piece 1; "::1" then fills
        // piece 1, which the shift below moves to piece 7.
        if (c() == ':') {
            if (next() != ':') return fail("IPv6 address begins with a lone ':'");
            p_ += 2;
            compress_ = ++piece_;
        }
        while (c() != kEnd) {
            if (piece_ == 8) return fail("IPv6 address with too many pieces");
            if (c() == ':') {
                if (compress_ >= 0) return fail("IPv6 address with two '::'");
                ++p_;
                // Stepping the piece index makes "::" stand for at least one zero piece; in "1::2"
                // compress_ becomes 2.
                compress_ = ++piece_;
                continue;
            }
            unsigned value = 0;
            int length = 0;
            while (length < 4 && is_hex(c())) {
                value = value * 16 + hex_value(c());
                ++p_;
                ++length;
            }
            if (c() == '.') {
                if (length == 0) return fail("IPv6 address with an empty IPv4 part");
                // The digits read before '.' belong to the IPv4 part, so the position rewinds and
                // no piece is stored for them.
                p_ -= static_cast<size_t>(length);
                auto ok = parse_embedded_ipv4();
                if (!ok) return fail(ok.error());
                break;
            }
            if (c() == ':') {
                ++p_;
                if (c() == kEnd) return fail("IPv6 address ends in ':'");
            } else if (c() != kEnd) {
                return fail("invalid code point in IPv6 address");
            }
            address_[piece_++] = static_cast<uint16_t>(value);
        }
        // Moves the pieces after "::" to the end, working from the back: "1::2" has compress_ 2
        // and piece_ 3, so one swap moves 2 from piece 2 to piece 7.
        if (compress_ >= 0) {
            int swaps = piece_ - compress_;
            int i = 7;
            while (i != 0 && swaps > 0) {
                std::swap(address_[i], address_[compress_ + swaps - 1]);
                --i;
                --swaps;
            }
        } else if (piece_ != 8) {
            return fail("IPv6 address too short");
        }
        return address_;
    }

  private:
    static bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
    static bool is_hex(char ch) {
        return is_digit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    }
    static unsigned hex_value(char ch) {
        return is_digit(ch) ? static_cast<unsigned>(ch - '0')
                            : static_cast<unsigned>((ch | 0x20) - 'a' + 10);
    }
    // The input has no NUL: a NUL byte stands for "past the end" and can't be confused with data
    // because it is rejected like any other non-hex code point.
    char c() const { return p_ < in_.size() ? (in_[p_] == '\0' ? '\x01' : in_[p_]) : kEnd; }
    char next() const { return p_ + 1 < in_.size() ? in_[p_ + 1] : kEnd; }

    Result<> parse_embedded_ipv4() {
        if (piece_ > 6) return fail("IPv4 part in IPv6 address too late");
        int numbers_seen = 0;
        while (c() != kEnd) {
            int piece = -1;
            if (numbers_seen > 0) {
                if (c() == '.' && numbers_seen < 4) {
                    ++p_;
                } else {
                    return fail("invalid IPv4 part in IPv6 address");
                }
            }
            if (!is_digit(c())) return fail("invalid IPv4 part in IPv6 address");
            while (is_digit(c())) {
                int number = c() - '0';
                // A number may start with 0 only if 0 is the whole number: "0" passes, "01" fails.
                if (piece == -1) {
                    piece = number;
                } else if (piece == 0) {
                    return fail("IPv4 part with a leading zero in IPv6 address");
                } else {
                    piece = piece * 10 + number;
                }
                if (piece > 255) return fail("IPv4 part out of range in IPv6 address");
                ++p_;
            }
            // The piece is still zero before the first number of a pair, since the hex digits
            // before '.' were never stored.
            address_[piece_] = static_cast<uint16_t>(address_[piece_] * 0x100 + piece);
            ++numbers_seen;
            if (numbers_seen == 2 || numbers_seen == 4) ++piece_;
        }
        if (numbers_seen != 4) return fail("IPv4 part in IPv6 address too short");
        return {};
    }

    std::string_view in_;
    size_t p_ = 0;
    int piece_ = 0;
    int compress_ = -1;
    Ipv6Address address_{};
};

}  // namespace

Result<Ipv6Address> parse_ipv6(std::string_view input) {
    return Ipv6Parser(input).run();
}

}  // namespace shell::url
