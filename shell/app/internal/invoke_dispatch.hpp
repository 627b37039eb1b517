#pragma once

#include <memory>

#include "shell/webview/invoke_channel.hpp"

namespace shell {

struct AppInner;

// Answers a page call that passed the permission check (main thread).
void dispatch_invoke(const std::shared_ptr<AppInner>& inner, webview::InvokeRequest request);

}  // namespace shell
