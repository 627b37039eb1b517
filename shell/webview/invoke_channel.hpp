#pragma once
// The invoke channel: how a page calls a native command. The page script posts
// {key, command, payload}; a message without this process's key is dropped, a call the permission
// check refuses is answered with the check's text, and every other call goes to the dispatcher with
// a Responder that settles the page's promise exactly once.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/acl/permission_state.hpp"
#include "shell/support/error.hpp"
#include "shell/webview/responder.hpp"

namespace shell::webview {

class WebViewWindow;

struct InvokeRequest {
    std::string command;
    nlohmann::json args;  // an object
    std::string window_label;
    Responder responder;
};

// The permission check; the shell fills it with PermissionState::check.
using InvokeChecker =
    std::function<Result<>(std::string_view command, const acl::CallingPage& page)>;
using InvokeDispatcher = std::function<void(InvokeRequest)>;

class InvokeChannel {
  public:
    // Fails when no key can be drawn from the system random source.
    static Result<std::unique_ptr<InvokeChannel>> create(InvokeChecker checker,
                                                         InvokeDispatcher dispatcher);

    // Registers the message handler and gives the page script to the top documents of `origins`
    // (ASCII serializations, such as "https://example.com") and of the asset scheme's host, and to
    // no other document: a data:, about:, blob: or foreign page in the window never learns the key.
    // Call before the first page loads (WindowOptions::on_built). The channel may go before the
    // window does.
    Result<> attach(WebViewWindow& window, const std::vector<std::string>& origins) const;

    const std::string& key() const;

    struct State;

  private:
    explicit InvokeChannel(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace shell::webview
