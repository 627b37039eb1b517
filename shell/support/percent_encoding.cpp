/*
 * Percent-encodes code points and byte strings against the URL Standard's encode sets, and decodes
 * escapes back to bytes. The path, userinfo and component predicates each extend the one before
 * them, and in_encode_set adds C0 controls and everything above U+007E to every set before
 * choosing by set. percent_encode escapes byte by byte, while append_percent_encoded escapes the
 * bytes that utf8::append gives for one code point.
 */
#include "shell/support/percent_encoding.hpp"

#include "shell/support/utf8.hpp"

namespace shell::url {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool in_query_set(char32_t c) {
    return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}

bool in_path_set(char32_t c) {
    return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}

bool in_userinfo_set(char32_t c) {
    return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
           (c >= '[' && c <= '^') || c == '|';
}

bool in_component_set(char32_t c) {
    return in_userinfo_set(c) || (c >= '$' && c <= '&') || c == '+' || c == ',';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Upper-case hex: byte 0xE9 gives '%', kHex[14] 'E' and kHex[9] '9', that is "%E9".
void append_escaped_byte(std::string& out, unsigned char b) {
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
}

}  // namespace

bool in_encode_set(char32_t c, EncodeSet set) {
    if (c <= 0x1F || c > 0x7E) return true;
    switch (set) {
        case EncodeSet::c0_control:
            return false;
        case EncodeSet::fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::query:
            return in_query_set(c);
        case EncodeSet::special_query:
            return in_query_set(c) || c == '\'';
        case EncodeSet::path:
            return in_path_set(c);
        case EncodeSet::userinfo:
            return in_userinfo_set(c);
        case EncodeSet::component:
            return in_component_set(c);
        case EncodeSet::form_urlencoded:
            return in_component_set(c) || c == '!' || (c >= '\'' && c <= ')') || c == '~';
    }
    // Reached only for a value outside the enumerators; such a set then encodes everything.
    return true;
}

void append_percent_encoded(std::string& out, char32_t c, EncodeSet set) {
    if (!in_encode_set(c, set)) {
        // Not being in the set means printable ASCII here, so the cast to char loses nothing.
        out += static_cast<char>(c);
        return;
    }
    std::string bytes;
    utf8::append(bytes, c);
    for (char b : bytes) append_escaped_byte(out, static_cast<unsigned char>(b));
}

std::string percent_encode(std::string_view utf8, EncodeSet set, SpaceAs space) {
    std::string out;
    out.reserve(utf8.size());
    for (char ch : utf8) {
        auto b = static_cast<unsigned char>(ch);
        // Checked before the set, so with SpaceAs::plus a space becomes '+' even where the set
        // would escape it.
        if (space == SpaceAs::plus && b == ' ') {
            out += '+';
        } else if (b >= 0x80 || in_encode_set(b, set)) {
            // Non-ASCII is in every set, so encoding byte by byte equals encoding code points.
            append_escaped_byte(out, b);
        } else {
            out += ch;
        }
    }
    return out;
}

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        // Needs two hex digits after '%'; "%zz" or a trailing "%4" is copied unchanged. Decoding
        // is single-pass: "%2541" gives "%41".
        if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 &&
            hex_value(input[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
            i += 2;
        } else {
            out += input[i];
        }
    }
    return out;
}

}  // namespace shell::url
