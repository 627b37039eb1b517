#pragma once
// The embedded front end: the placeholder page "/index.html", stored Brotli-compressed.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "shell/core/app_context.hpp"

namespace vexa {

// The table the run function hands to the context builder.
shell::AssetTable embedded_assets();

// Brotli decoding of stored bytes; nothing when they are not a complete Brotli stream.
std::optional<std::vector<uint8_t>> brotli_decode(std::span<const uint8_t> stored);

}  // namespace vexa
