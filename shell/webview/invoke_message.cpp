#include "shell/webview/invoke_message.hpp"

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

}  // namespace

std::optional<InvokeMessage> decode_invoke_message(std::string_view text, std::string_view key) {
    auto message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!message.is_object()) return std::nullopt;
    const auto* sent_key = member(message, "key");
    if (sent_key == nullptr || !sent_key->is_string()) return std::nullopt;
    if (!keys_equal(sent_key->get_ref<const std::string&>(), key)) return std::nullopt;
    const auto* command = member(message, "command");
    if (command == nullptr || !command->is_string() ||
        command->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    const auto* payload = member(message, "payload");
    if (payload == nullptr || !payload->is_object()) return std::nullopt;
    return InvokeMessage{command->get<std::string>(), *payload};
}

std::string ok_envelope(const nlohmann::json& value) {
    return dump(nlohmann::json{{"ok", value}});
}

std::string err_envelope(std::string_view text) {
    return dump(nlohmann::json{{"err", std::string(text)}});
}

}  // namespace shell::webview
