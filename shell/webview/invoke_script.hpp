#pragma once
// The page side of the invoke channel: the script that defines window.__SHELL_INVOKE__.

#include <string>
#include <string_view>
#include <vector>

namespace shell::webview {

// The script message handler the page script posts to (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view kInvokeHandlerName = "shellInvoke";

// A script, run at document start in the top frame, that defines the frozen, non-writable,
// non-configurable `window.__SHELL_INVOKE__ = { invoke(command, args) }` on documents whose
// scheme, "//" and host (with a port that is not the default) equal one of `origins`, and does
// nothing on any other. invoke posts `{"key":…,"command":…,"payload":…}` as text and returns a
// promise that resolves with the reply's "ok" value or rejects with its "err" text.
//
// The key never reaches anything the page can touch: the message text is joined from the key's
// literal and the JSON texts of the command and the arguments, all primitives, and every built-in
// the script calls is captured when it runs, before any page script. The arguments' own toJSON
// and getters run while they are written out, but they see only the arguments.
std::string invoke_script(std::string_view key, std::string_view handler_name,
                          const std::vector<std::string>& origins);

}  // namespace shell::webview
