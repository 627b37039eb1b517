#pragma once
// Base64 with the standard alphabet and padding (RFC 4648 section 4).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/support/error.hpp"

namespace shell::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);
// Strict: the length must be a multiple of four, padding only at the end, no whitespace, and
// the unused bits of the last character must be zero.
Result<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace shell::base64
