#pragma once
// The setup hook: turns the built shell into the running desktop client, once, on the main
// thread when the main loop is ready.

#include "shell/app/app.hpp"
#include "shell/support/url.hpp"

namespace vexa {

shell::Result<> setup_shell(const shell::App& app, shell::url::Url base);

}  // namespace vexa
