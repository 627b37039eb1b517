/*
 * Validates, decodes and re-encodes UTF-8 one Unicode scalar at a time. next() is the single
 * decoding step behind every reader: it reads one sequence at i and reports its scalar, its byte
 * length and whether it was well formed. sanitize copies well-formed sequences and writes one
 * U+FFFD for each invalid maximal subpart. decode, count_scalars and keep_first assume valid input
 * and simply advance by each step's length.
 */
#include "shell/support/utf8.hpp"

#include <cstdint>

namespace shell::utf8 {
namespace {

struct Step {
    char32_t scalar;
    std::size_t length;  // bytes consumed; for an invalid sequence, its maximal subpart
    bool valid;
};

bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Allowed range of the second byte per lead byte (Unicode Table 3-7), which excludes overlong
// forms, surrogates and values above U+10FFFF.
void second_byte_range(unsigned char lead, unsigned char& lo, unsigned char& hi) {
    lo = 0x80;
    hi = 0xBF;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
}

// For E2 82 AC, value starts as 0x2, becomes 0x82, then 0x20AC. Leads 0x80–0xC1 and those above
// 0xF4 are one invalid byte.
Step next(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t need = 0;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2, value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3, value = lead & 0x07;
    } else {
        return {replacement_character, 1, false};
    }
    unsigned char lo, hi;
    second_byte_range(lead, lo, hi);
    for (std::size_t k = 1; k <= need; ++k) {
        // A truncated or mismatched byte at offset k reports length k, so that byte is read again
        // as a new lead.
        if (i + k >= s.size()) return {replacement_character, k, false};
        unsigned char c = byte(i + k);
        bool ok = k == 1 ? (c >= lo && c <= hi) : is_continuation(c);
        if (!ok) return {replacement_character, k, false};
        value = (value << 6) | (c & 0x3F);
    }
    return {value, need + 1, true};
}

}  // namespace

std::string sanitize(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        Step st = next(bytes, i);
        if (st.valid) {
            out.append(bytes.substr(i, st.length));
        } else {
            append(out, replacement_character);
        }
        i += st.length;
    }
    return out;
}

std::vector<char32_t> decode(std::string_view valid) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < valid.size();) {
        Step st = next(valid, i);
        out.push_back(st.scalar);
        i += st.length;
    }
    return out;
}

void append(std::string& out, char32_t c) {
    auto put = [&](uint32_t b) { out.push_back(static_cast<char>(b)); };
    uint32_t v = c;
    // Surrogates and anything above U+10FFFF (kEof included) are written as U+FFFD.
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) v = replacement_character;
    if (v < 0x80) {
        put(v);
    } else if (v < 0x800) {
        put(0xC0 | (v >> 6)), put(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
        put(0xE0 | (v >> 12)), put(0x80 | ((v >> 6) & 0x3F)), put(0x80 | (v & 0x3F));
    } else {
        put(0xF0 | (v >> 18)), put(0x80 | ((v >> 12) & 0x3F));
        put(0x80 | ((v >> 6) & 0x3F)), put(0x80 | (v & 0x3F));
    }
}

std::size_t count_scalars(std::string_view valid) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < valid.size(); i += next(valid, i).length) ++n;
    return n;
}

std::string keep_first(std::string_view valid, std::size_t n) {
    std::size_t i = 0;
    // Stops after n scalars or at the end, so an n beyond the count returns the whole string.
    for (std::size_t kept = 0; kept < n && i < valid.size(); ++kept) i += next(valid, i).length;
    return std::string(valid.substr(0, i));
}

}  // namespace shell::utf8
