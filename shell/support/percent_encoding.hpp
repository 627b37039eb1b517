#pragma once
// Percent-encoding and the UTF-8 code point helpers that the URL parser works with
// (https://url.spec.whatwg.org/#percent-encoded-bytes).

#include <cstdint>
#include <string>
#include <string_view>

namespace shell::url {

// The percent-encode sets, each a superset of the one before it (special_query aside, which
// only extends query).
enum class EncodeSet {
    c0_control,
    fragment,
    query,
    special_query,
    path,
    userinfo,
    component,
    form_urlencoded,
};

enum class SpaceAs { percent, plus };

// Whether the code point belongs to the set. Every code point above U+007E does.
bool in_encode_set(char32_t c, EncodeSet set);

// Appends the UTF-8 percent-encoding of one code point.
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set);

// UTF-8 percent-encodes a whole text; bytes of invalid UTF-8 are encoded one by one.
std::string percent_encode(std::string_view utf8, EncodeSet set, SpaceAs space = SpaceAs::percent);

// https://url.spec.whatwg.org/#percent-decode: bytes, malformed escapes kept as they are.
std::string percent_decode(std::string_view input);

}  // namespace shell::url
