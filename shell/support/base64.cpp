/*
 * Encodes three bytes at a time into four characters and decodes the reverse, six bits per
 * character in a 24-bit group. Decoding rejects a length that is not a multiple of four and any
 * character outside the alphabet, so an '=' anywhere but the last two places is an error.
 */
#include "shell/support/base64.hpp"

#include <algorithm>

namespace shell::base64 {
namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value_of(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Every started group of three yields four characters, so 4 bytes reserve (4+2)/3*4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        uint32_t group = uint32_t(bytes[i]) << 16;
        if (n > 1) group |= uint32_t(bytes[i + 1]) << 8;
        if (n > 2) group |= bytes[i + 2];
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        // With n == 1 only 12 bits are used and two '=' follow; with n == 2 one '=' follows. The
        // single byte 0x4D gives "TQ==".
        out += n > 1 ? alphabet[(group >> 6) & 63] : '=';
        out += n > 2 ? alphabet[group & 63] : '=';
    }
    return out;
}

std::string encode(std::string_view bytes) {
    return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::vector<std::uint8_t>> decode(std::string_view text) {
    if (text.size() % 4 != 0) return fail("invalid base64: length is not a multiple of 4");
    std::size_t pad = 0;
    if (!text.empty() && text.back() == '=')
        pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    uint32_t group = 0;
    // Padding is left out of the loop, so group keeps the bits of a final partial quartet: 12 bits
    // from two characters or 18 from three.
    for (std::size_t i = 0; i < text.size() - pad; ++i) {
        int v = value_of(text[i]);
        if (v < 0) return failf("invalid base64: unexpected character at offset {}", i);
        group = (group << 6) | uint32_t(v);
        if (i % 4 == 3) {
            out.push_back(uint8_t(group >> 16)), out.push_back(uint8_t(group >> 8));
            out.push_back(uint8_t(group));
            group = 0;
        }
    }
    if (pad == 1) {
        // Three data characters give 18 bits, which hold two bytes and 2 spare bits that must be
        // zero; two characters give 12 bits, which hold one byte and 4 spare bits.
        if (group & 0x3) return fail("invalid base64: non-zero padding bits");
        out.push_back(uint8_t(group >> 10)), out.push_back(uint8_t(group >> 2));
    } else if (pad == 2) {
        if (group & 0xF) return fail("invalid base64: non-zero padding bits");
        out.push_back(uint8_t(group >> 4));
    }
    return out;
}

}  // namespace shell::base64
