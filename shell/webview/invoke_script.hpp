#pragma once
// The page side of the invoke channel: the script that defines window.__SHELL_INVOKE__.

#include <string>
#include <string_view>

namespace shell::webview {

// The script message handler the page script posts to (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view kInvokeHandlerName = "shellInvoke";

// A script, run at document start in the top frame, that defines the frozen, non-writable,
// non-configurable `window.__SHELL_INVOKE__ = { invoke(command, args) }`. invoke posts
// {key, command, payload} as JSON text and returns a promise that resolves with the reply's "ok"
// value or rejects with its "err" text. The built-ins it needs are captured when it runs, before
// any page script, so a page cannot intercept the key or the reply later.
std::string invoke_script(std::string_view key, std::string_view handler_name);

}  // namespace shell::webview
