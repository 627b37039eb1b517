/*
 * Limits text by Unicode scalars through the shell's UTF-8 keep_first helper.
 */
#include "src/logic/text_limits.hpp"

#include "shell/support/utf8.hpp"

namespace vexa {

std::string truncate_chars(std::string_view text, std::size_t limit) {
    return shell::utf8::keep_first(text, limit);
}

}  // namespace vexa
