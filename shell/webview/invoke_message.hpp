#pragma once
// The wire format of the invoke channel: what a page posts and the reply envelope it unwraps.
// Pure functions, so the security-relevant decoding is tested apart from WebKit.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace shell::webview {

struct InvokeMessage {
    std::string command;
    nlohmann::json args;  // always an object
};

// Decodes `{"key": ..., "command": ..., "payload": {...}}`. Anything malformed, and any message
// whose key differs from `key` (compared in constant time), gives nullopt. Extra members are
// ignored.
std::optional<InvokeMessage> decode_invoke_message(std::string_view text, std::string_view key);

// The reply the page-side script unwraps: {"ok": value} resolves, {"err": "text"} rejects.
std::string ok_envelope(const nlohmann::json& value);
std::string err_envelope(std::string_view text);

}  // namespace shell::webview
