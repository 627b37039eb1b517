/*
 * Decodes the messages a page posts and writes the reply envelopes. decode_invoke_message applies
 * the byte and depth bounds to the raw text first, using a flat scan so nothing recursive meets an
 * over-deep text. It then parses without exceptions and checks key, command and payload in turn.
 * Only an over-bound text that opens with the exact key prefix gets a named refusal; every other
 * failure is Dropped.
 */
#include "shell/webview/invoke_message.hpp"

#include <fmt/format.h>

#include "shell/webview/invoke_key.hpp"

namespace shell::webview {

namespace {

const nlohmann::json* member(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

std::string dump(const nlohmann::json& value) {
    // Page data may hold lone surrogates turned into bad UTF-8; replace rather than throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Whether the text opens the way the page script writes every message: the key first.
bool opens_with_key(std::string_view text, std::string_view key) {
    constexpr std::string_view before = R"({"key":")";
    constexpr std::string_view after = R"(",)";
    // The length check keeps both substr calls inside the text: for a 64-character key the text
    // needs at least 8 + 64 + 2 = 74 characters.
    if (text.size() < before.size() + key.size() + after.size()) return false;
    if (!text.starts_with(before)) return false;
    const bool same = keys_equal(text.substr(before.size(), key.size()), key);
    return same && text.substr(before.size() + key.size(), after.size()) == after;
}

// The envelope is one level around the arguments.
constexpr size_t kMaxMessageDepth = kMaxInvokeArgsDepth + 1;

}  // namespace

size_t json_nesting_depth(std::string_view text, size_t stop_above) {
    size_t depth = 0;
    size_t deepest = 0;
    bool in_string = false;
    bool escaped = false;
    // A character scan, not a parse: a quote enters string mode, a backslash there skips the next
    // character so \" stays inside, and only brackets outside strings count.
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                if (++depth > deepest) {
                    deepest = depth;
                    // Returning at the first excess bounds the work: with stop_above 257, the
                    // 258th open level ends the scan.
                    if (deepest > stop_above) return deepest;
                }
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return deepest;
}

compat::expected<InvokeMessage, InvokeRefusal> decode_invoke_message(std::string_view text,
                                                                     std::string_view key) {
    // Only a text carrying the key is told which bound it passed.
    const auto refuse = [&](InvokeRefusal over) {
        return compat::unexpected<InvokeRefusal>(
            opens_with_key(text, key) ? over : InvokeRefusal::Dropped);
    };
    if (text.size() > kMaxInvokeMessageBytes) return refuse(InvokeRefusal::TooLarge);
    // Arguments at 256 levels sit at 257 inside the envelope and pass; 258 is TooDeep.
    if (json_nesting_depth(text, kMaxMessageDepth) > kMaxMessageDepth)
        return refuse(InvokeRefusal::TooDeep);
    const auto dropped = compat::unexpected<InvokeRefusal>(InvokeRefusal::Dropped);
    // With exceptions off, malformed text yields a discarded value, which is not an object, so it
    // is Dropped.
    auto message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!message.is_object()) return dropped;
    const auto* sent_key = member(message, "key");
    if (sent_key == nullptr || !sent_key->is_string()) return dropped;
    if (!keys_equal(sent_key->get_ref<const std::string&>(), key)) return dropped;
    auto* command = member(message, "command");
    if (command == nullptr || !command->is_string() ||
        command->get_ref<const std::string&>().empty()) {
        return dropped;
    }
    auto* payload = member(message, "payload");
    if (payload == nullptr || !payload->is_object()) return dropped;
    // The member exists, so operator[] inserts nothing; the arguments are moved rather than
    // copied.
    return InvokeMessage{command->get<std::string>(), std::move(message["payload"])};
}

std::string refusal_text(InvokeRefusal refusal) {
    switch (refusal) {
        case InvokeRefusal::TooLarge:
            // Bytes to MiB: 8 << 20 gives 8.
            return fmt::format("the message is longer than {} MiB", kMaxInvokeMessageBytes >> 20);
        case InvokeRefusal::TooDeep:
            return fmt::format("the arguments nest deeper than {} levels", kMaxInvokeArgsDepth);
        case InvokeRefusal::Dropped:
            break;
    }
    return "the command was refused";
}

std::string ok_envelope(const nlohmann::json& value) {
    return dump(nlohmann::json{{"ok", value}});
}

std::string err_envelope(std::string_view text) {
    return dump(nlohmann::json{{"err", std::string(text)}});
}

}  // namespace shell::webview
