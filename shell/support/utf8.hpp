#pragma once
// UTF-8 helpers that count and cut by Unicode scalar values rather than bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace shell::utf8 {

inline constexpr char32_t replacement_character = U'\uFFFD';

// Invalid sequences (overlong forms, surrogates, values above U+10FFFF, truncated or stray
// bytes) become U+FFFD, one per maximal invalid subpart as the Unicode Standard recommends.
std::string sanitize(std::string_view bytes);

// The following take valid UTF-8 (for example the result of sanitize).
std::vector<char32_t> decode(std::string_view valid);
void append(std::string& out, char32_t scalar);
std::size_t count_scalars(std::string_view valid);
std::string keep_first(std::string_view valid, std::size_t n);  // cut between characters

}  // namespace shell::utf8
