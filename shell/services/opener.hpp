#pragma once
// Opens a URL with the desktop's default handler for its scheme, without waiting for it.

#include <string_view>

#include "shell/support/error.hpp"

namespace shell::services {

Result<> open_url(std::string_view url);

}  // namespace shell::services
