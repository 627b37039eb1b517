#include "shell/webview/invoke_channel.hpp"

#include <webkit2/webkit2.h>

#include <exception>
#include <optional>

#include <fmt/format.h>

#include "shell/core/glib_handover.hpp"
#include "shell/support/asset_scheme.hpp"
#include "shell/webview/invoke_key.hpp"
#include "shell/webview/invoke_message.hpp"
#include "shell/webview/invoke_script.hpp"
#include "shell/webview/webview_window.hpp"

namespace shell::webview {

struct InvokeChannel::State {
    std::string key;
    InvokeChecker checker;
    InvokeDispatcher dispatcher;
};

namespace {

// One per attached web view; lives as long as the signal connection the window holds.
struct Attachment {
    std::shared_ptr<const InvokeChannel::State> state;
    WebViewWindow* window;
};

// The page script posts text only; any other value did not come from it.
std::optional<std::string> message_text(JSCValue* value) {
    if (!jsc_value_is_string(value)) return std::nullopt;
    return take_string(jsc_value_to_string(value));
}

// A pattern of the engine's user-script allow-list for the pages of one origin. The engine's
// patterns match scheme and host but not the port, so the page script checks the whole origin
// again; an origin that does not parse admits nothing.
std::optional<std::string> allow_pattern(std::string_view origin) {
    auto url = url::Url::parse(std::string(origin) + "/");
    if (!url || !url->host() || url->host()->empty()) return std::nullopt;
    return fmt::format("{}://{}/*", url->scheme(), *url->host());
}

acl::CallingPage calling_page(const WebViewWindow& window) {
    acl::CallingPage page;
    page.url = window.committed_url();
    auto parsed = url::Url::parse(page.url);
    page.local = parsed && parsed->scheme() == kAssetScheme;
    page.window_label = window.label();
    page.webview_label = window.webview_label();
    return page;
}

// Sends the envelope as a string, which the page script parses with the JSON.parse it captured.
Responder make_responder(WebKitScriptMessageReply* reply, JSCValue* value) {
    std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                   webkit_script_message_reply_unref);
    auto context = GObjectPtr<JSCContext>::ref(jsc_value_get_context(value));
    return Responder([held, context](std::string envelope) {
        auto answer =
            GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context.get(), envelope.c_str()));
        webkit_script_message_reply_return_value(held.get(), answer.get());
    });
}

void run(const Attachment& attachment, InvokeMessage message, Responder responder) {
    const auto& state = *attachment.state;
    auto page = calling_page(*attachment.window);
    auto allowed = state.checker ? state.checker(message.command, page)
                                 : failf("Command {} not allowed by ACL", message.command);
    if (!allowed) {
        responder.reject(allowed.error().text());
        return;
    }
    if (!state.dispatcher) {
        responder.reject(kNotAnswered);
        return;
    }
    state.dispatcher(InvokeRequest{std::move(message.command), std::move(message.args),
                                   attachment.window->label(), std::move(responder)});
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) noexcept {
    const auto& attachment = *static_cast<Attachment*>(data);
    auto text = message_text(value);
    // Not from the shell's page script: answered with undefined and never run.
    if (!text) return FALSE;
    auto message = decode_invoke_message(*text, attachment.state->key);
    text.reset();
    if (!message) {
        if (message.error() == InvokeRefusal::Dropped) return FALSE;
        make_responder(reply, value).reject(refusal_text(message.error()));
        return TRUE;
    }
    const std::string command = message->command;
    try {
        run(attachment, std::move(*message), make_responder(reply, value));
    } catch (const std::exception& e) {
        g_printerr("invoke %s failed: %s\n", command.c_str(), e.what());
    }
    return TRUE;
}

}  // namespace

Result<std::unique_ptr<InvokeChannel>> InvokeChannel::create(InvokeChecker checker,
                                                             InvokeDispatcher dispatcher) {
    auto key = generate_invoke_key();
    if (!key) return fail(key.error());
    auto state = std::make_shared<State>();
    state->key = std::move(*key);
    state->checker = std::move(checker);
    state->dispatcher = std::move(dispatcher);
    return std::unique_ptr<InvokeChannel>(new InvokeChannel(std::move(state)));
}

Result<> InvokeChannel::attach(WebViewWindow& window,
                               const std::vector<std::string>& origins) const {
    WebKitUserContentManager* manager = window.content_manager();
    const std::string name(kInvokeHandlerName);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            manager, name.c_str(), nullptr)) {
        return failf("the invoke handler is registered already on window {}", window.label());
    }
    const std::string signal = "script-message-with-reply-received::" + name;
    auto attachment = hand_over<Attachment>(state_, &window);
    gulong id = g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_message),
                                      attachment.data, attachment.destroy_closure, GConnectFlags{});
    window.hold(SignalConnection(manager, id));
    // Top frame only, and only documents of the admitted origins: frames and foreign documents
    // never see the key. The script checks the origin once more itself, port included.
    std::vector<std::string> admitted = origins;
    admitted.push_back(fmt::format("{}://{}", kAssetScheme, kAssetHost));
    std::vector<std::string> patterns;
    for (const auto& origin : admitted) {
        if (auto pattern = allow_pattern(origin)) patterns.push_back(std::move(*pattern));
    }
    // An empty allow-list would admit every page.
    if (patterns.empty()) return {};
    std::vector<const char*> allow_list;
    for (const auto& pattern : patterns) allow_list.push_back(pattern.c_str());
    allow_list.push_back(nullptr);
    const std::string source = invoke_script(state_->key, kInvokeHandlerName, admitted);
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list.data(), nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    return {};
}

const std::string& InvokeChannel::key() const {
    return state_->key;
}

}  // namespace shell::webview
