#pragma once
// The wire format of the invoke channel: what a page posts and the reply envelope it unwraps.
// Pure functions, so the security-relevant decoding is tested apart from WebKit.

#include <cstddef>
#include <string>
#include <string_view>
#include "shell/support/expected_compat.hpp"

#include <nlohmann/json.hpp>

namespace shell::webview {

// Bounds on what a page may post. A longer text is refused before it is parsed; a deeper one
// before it is parsed into values, so nothing that walks the values can run out of stack.
inline constexpr size_t kMaxInvokeMessageBytes = size_t{8} << 20;  // 8 MiB of UTF-8
// Levels of the arguments object: {} is one, {"a": []} two. The envelope around it is not counted.
inline constexpr size_t kMaxInvokeArgsDepth = 256;

struct InvokeMessage {
    std::string command;
    nlohmann::json args;  // always an object
};

enum class InvokeRefusal {
    Dropped,   // malformed or without the key: never answered as a call
    TooLarge,  // carries the key but is longer than kMaxInvokeMessageBytes
    TooDeep,   // carries the key but its arguments nest deeper than kMaxInvokeArgsDepth
};

// Decodes `{"key": ..., "command": ..., "payload": {...}}`. Anything malformed, and any message
// whose key differs from `key` (compared in constant time), is Dropped. Extra members are
// ignored. A text over a bound is refused before it is parsed: TooLarge or TooDeep when it opens
// with the key as the page script writes it (`{"key":"<key>",`), else Dropped.
compat::expected<InvokeMessage, InvokeRefusal> decode_invoke_message(std::string_view text,
                                                                     std::string_view key);

// The error text a page receives for a refusal it is answered for.
std::string refusal_text(InvokeRefusal refusal);

// The deepest nesting of arrays and objects in a JSON text (strings skipped), read without
// recursion; stops counting once it passes `stop_above`.
size_t json_nesting_depth(std::string_view text, size_t stop_above);

// The reply the page-side script unwraps: {"ok": value} resolves, {"err": "text"} rejects.
std::string ok_envelope(const nlohmann::json& value);
std::string err_envelope(std::string_view text);

}  // namespace shell::webview
