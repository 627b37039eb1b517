// The native side of the invoke channel on arbitrary input: message decoding with a fixed key,
// then the permission check for a calling page that the input also chooses, in front of a fake
// handler. A message decodes only when it carries exactly the key it is decoded with, and the
// handler only ever sees a command that an independent reading of the program's grants allows
// for that page. Inputs at the length and depth bounds are generated too: an accepted message is
// within both, and a refusal that names a bound is one that the text passes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "context/access_tables.hpp"
#include "shell/acl/permission_state.hpp"
#include "shell/webview/invoke_message.hpp"

namespace {

using shell::acl::CallingPage;

constexpr std::string_view kKey =
    "5f0c3a9e1b7d4c2a8e6f0b1d3c5a7e9f2b4d6f8a0c1e3b5d7f9a2c4e6b8d0f1a";
constexpr std::string_view kAppOrigin = "http://127.0.0.1:27613";

// Commands the hosted page may call, and the core commands local pages of "main" may call.
constexpr std::array<std::string_view, 6> kHostedCommands = {
    "notify",        "restart_to_update", "set_badge",
    "set_tray_menu", "update_ready",      "plugin:notification|is_permission_granted"};
constexpr std::array<std::string_view, 6> kLocalCommands = {
    "plugin:app|name",          "plugin:app|version",
    "plugin:event|emit",        "plugin:path|resolve_directory",
    "plugin:window|is_visible", "plugin:window|title"};
// Known keys that nobody is granted.
constexpr std::array<std::string_view, 4> kUngranted = {
    "plugin:opener|open_url", "plugin:notification|notify", "plugin:deep-link|get_current",
    "plugin:window-state|save_window_state"};

[[noreturn]] void invariant_failed(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "invariant failed: %.*s: %.*s\n", static_cast<int>(what.size()),
                 what.data(), static_cast<int>(detail.size()), detail.data());
    std::abort();
}

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The grants as the program means them, read without the permission machinery.
bool expected_allowed(std::string_view command, const CallingPage& page) {
    if (page.window_label != "main") return false;
    if (contains(kHostedCommands, command))
        return !page.local && std::string_view(page.url).starts_with(std::string(kAppOrigin) + "/");
    if (contains(kLocalCommands, command)) return page.local;
    return false;
}

const shell::acl::PermissionState& permissions() {
    static const shell::acl::PermissionState* state = [] {
        auto* s = new shell::acl::PermissionState(vexa::build_access_tables());
        shell::acl::Capability hosted;
        hosted.identifier = "hosted-app";
        hosted.remote_urls = {std::string(kAppOrigin) + "/*"};
        hosted.windows = {"main"};
        hosted.permissions = {"allow-notify",
                              "allow-set-badge",
                              "allow-set-tray-menu",
                              "allow-update-ready",
                              "allow-restart-to-update",
                              "notification:allow-is-permission-granted"};
        auto added = s->add_capability(hosted);
        if (!added) invariant_failed("hosted-app capability", added.error().text());
        return s;
    }();
    return *state;
}

std::string pick(FuzzedDataProvider& in, std::string_view fixed_prefix) {
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            return std::string(fixed_prefix);
        case 1:
            return std::string(fixed_prefix) + in.ConsumeRandomLengthString(64);
        default:
            return in.ConsumeRandomLengthString(64);
    }
}

std::string pick_command(FuzzedDataProvider& in) {
    const size_t all = kHostedCommands.size() + kLocalCommands.size() + kUngranted.size();
    const size_t i = in.ConsumeIntegralInRange<size_t>(0, all);
    if (i < kHostedCommands.size()) return std::string(kHostedCommands[i]);
    if (i - kHostedCommands.size() < kLocalCommands.size())
        return std::string(kLocalCommands[i - kHostedCommands.size()]);
    if (i < all) return std::string(kUngranted[i - kHostedCommands.size() - kLocalCommands.size()]);
    return in.ConsumeRandomLengthString(48);
}

CallingPage pick_page(FuzzedDataProvider& in) {
    CallingPage page;
    page.local = in.ConsumeBool();
    page.url = pick(in, page.local ? "vexa://localhost/" : "http://127.0.0.1:27613/");
    page.window_label = pick(in, "main");
    page.webview_label = pick(in, "main");
    return page;
}

// (An input that runs out reads as 0, so the costly shapes sit at the top of each range.)
// An envelope as the page script writes it, around arguments nested `depth` levels deep or
// padded to about the length bound; the key is the right one or not.
std::string bounded_message(FuzzedDataProvider& in) {
    const bool keyed = in.ConsumeBool();
    std::string text =
        fmt::format(R"({{"key":"{}","command":"{}","payload":)",
                    keyed ? kKey : in.ConsumeRandomLengthString(80), pick_command(in));
    if (in.ConsumeIntegralInRange<int>(0, 3) != 3) {
        const size_t depth = in.ConsumeIntegralInRange<size_t>(0, 100000);
        const bool arrays = in.ConsumeBool();
        const bool closed = in.ConsumeBool();
        text += "{\"a\":";
        for (size_t i = 0; i < depth; ++i) text += arrays ? "[" : "{\"b\":";
        text += "0";
        if (closed) text.append(depth, arrays ? ']' : '}');
        text += "}";
    } else {
        const size_t bound = shell::webview::kMaxInvokeMessageBytes;
        const size_t length = in.ConsumeIntegralInRange<size_t>(bound - 64, bound + 64);
        text += R"({"a":")";
        if (length > text.size() + 3) text.append(length - text.size() - 3, 'x');
        text += "\"}";
    }
    return text + in.ConsumeRandomLengthString(8) + "}";
}

// The message: raw text, a well-formed envelope around a chosen key and command, or one at the
// bounds.
std::string pick_message(FuzzedDataProvider& in) {
    if (in.ConsumeIntegralInRange<int>(0, 15) == 15) return bounded_message(in);
    if (in.ConsumeBool()) return in.ConsumeRemainingBytesAsString();
    nlohmann::json message;
    message["key"] = in.ConsumeBool() ? std::string(kKey) : in.ConsumeRandomLengthString(80);
    message["command"] = pick_command(in);
    auto payload = nlohmann::json::parse(in.ConsumeRemainingBytesAsString(), nullptr, false);
    message["payload"] = payload.is_discarded() ? nlohmann::json::object() : payload;
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The key the text itself carries, read independently of the decoder.
std::optional<std::string> carried_key(std::string_view text) {
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    auto it = json.find("key");
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

void check_keys(std::string_view text) {
    const std::string key(kKey);
    std::string flipped = key;
    flipped.back() = flipped.back() == 'a' ? 'b' : 'a';
    std::vector<std::string> keys = {key, flipped};
    // Long texts are parsed whole for each key; the short ones try every near miss.
    if (text.size() < 65536)
        keys.insert(keys.end(), {key.substr(0, key.size() - 1), key + "0", std::string()});
    std::optional<std::optional<std::string>> carried;
    for (const std::string& k : keys) {
        if (!shell::webview::decode_invoke_message(text, k)) continue;
        if (!carried) carried = carried_key(text);
        if (*carried != k) invariant_failed("decoded without its exact key", text.substr(0, 200));
    }
}

// What the channel does with a decoded message: the check, then the handler or a refusal.
void dispatch(const shell::webview::InvokeMessage& message, const CallingPage& page) {
    std::optional<std::string> handled;
    const auto handler = [&](const std::string& command) { handled = command; };
    auto allowed = permissions().check(message.command, page);
    if (allowed) {
        handler(message.command);
    } else if (allowed.error().text() !=
               fmt::format("Command {} not allowed by ACL", message.command)) {
        invariant_failed("refusal text", allowed.error().text());
    }
    const bool expected = expected_allowed(message.command, page);
    if (handled.has_value() != expected) {
        const auto detail = fmt::format("{} from {} local={} window={}", message.command, page.url,
                                        page.local, page.window_label);
        invariant_failed(expected ? "granted command refused" : "handler saw a refused command",
                         detail);
    }
    if (!message.args.is_object()) invariant_failed("payload is not an object", message.command);
}

// The deepest nesting of a value, walked with a stack of its own.
size_t depth_of(const nlohmann::json& value) {
    size_t deepest = 0;
    std::vector<std::pair<const nlohmann::json*, size_t>> todo{{&value, 1}};
    while (!todo.empty()) {
        auto [v, level] = todo.back();
        todo.pop_back();
        if (!v->is_structured()) continue;
        deepest = std::max(deepest, level);
        for (const auto& child : *v) todo.emplace_back(&child, level + 1);
    }
    return deepest;
}

// The bounds: a refusal names a bound only for a text that opens with the key and passes it; an
// accepted message is within both.
void check_bounds(std::string_view text,
                  const shell::compat::expected<shell::webview::InvokeMessage,
                                                shell::webview::InvokeRefusal>& decoded) {
    using shell::webview::InvokeRefusal;
    const std::string head = fmt::format(R"({{"key":"{}",)", kKey);
    const bool opens_with_key = text.starts_with(head);
    const size_t bound = shell::webview::kMaxInvokeArgsDepth;
    if (decoded) {
        if (text.size() > shell::webview::kMaxInvokeMessageBytes)
            invariant_failed("accepted past the length bound", std::to_string(text.size()));
        if (depth_of(decoded->args) > bound)
            invariant_failed("accepted past the depth bound",
                             std::to_string(depth_of(decoded->args)));
        return;
    }
    if (decoded.error() == InvokeRefusal::TooLarge &&
        (!opens_with_key || text.size() <= shell::webview::kMaxInvokeMessageBytes))
        invariant_failed("refused as too large", std::to_string(text.size()));
    if (decoded.error() == InvokeRefusal::TooDeep &&
        (!opens_with_key || shell::webview::json_nesting_depth(text, bound + 1) <= bound + 1))
        invariant_failed("refused as too deep", std::string(text.substr(0, 80)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const CallingPage page = pick_page(in);
    const std::string text = pick_message(in);
    check_keys(text);
    auto message = shell::webview::decode_invoke_message(text, kKey);
    check_bounds(text, message);
    if (message) dispatch(*message, page);
    return 0;
}
