#pragma once
// vexa's application context: every value of the record the shell is built with.

#include <string_view>

#include "shell/core/app_context.hpp"

namespace vexa {

// The two values that differ from build to build; the run code passes its build settings.
struct ContextSettings {
    std::string_view identifier;      // reverse-domain application name
    std::string_view updater_pubkey;  // base64 of the minisign public-key file
};

// Builds the record from constants; fails only fatally (the process stops).
shell::AppContext build_app_context(shell::AssetTable assets, const ContextSettings& settings);

}  // namespace vexa
