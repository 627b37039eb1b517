#pragma once
// The build settings, compiled in from CMake cache variables (src/build_settings.cpp.in).

#include <string_view>

namespace vexa {

struct BuildSettings {
    std::string_view app_url;          // VEXA_APP_URL
    std::string_view update_url;       // VEXA_UPDATE_URL
    std::string_view identifier;       // VEXA_IDENTIFIER
    std::string_view updater_pubkey;   // VEXA_UPDATER_PUBKEY
    std::string_view updater_ca_file;  // VEXA_UPDATER_CA_FILE, empty: the system store alone
};

const BuildSettings& build_settings();

}  // namespace vexa
