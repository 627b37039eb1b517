/*
 * Overlays the updater's plugin JSON on a base settings value. "pubkey" is required and replaces
 * the base key. "endpoints" is optional and, when present, must be an array of strings. Any type
 * mismatch fails the call, and no partial settings come back.
 */
#include "shell/services/updater/settings.hpp"

namespace shell::updater {

Result<UpdaterSettings> settings_from_plugin_json(const nlohmann::json& config,
                                                  UpdaterSettings base) {
    if (!config.is_object()) return fail("updater settings: expected a JSON object");
    auto pubkey = config.find("pubkey");
    if (pubkey == config.end() || !pubkey->is_string()) {
        return fail("updater settings: \"pubkey\" must be a string");
    }
    base.pubkey_base64 = pubkey->get<std::string>();
    // The list is cleared before the optional key is read, so a missing "endpoints" leaves it
    // empty instead of keeping the entries from base.
    base.endpoints.clear();
    if (auto endpoints = config.find("endpoints"); endpoints != config.end()) {
        if (!endpoints->is_array()) return fail("updater settings: \"endpoints\" must be an array");
        for (const auto& e : *endpoints) {
            if (!e.is_string()) {
                return fail("updater settings: every entry of \"endpoints\" must be a string");
            }
            base.endpoints.push_back(e.get<std::string>());
        }
    }
    return base;
}

}  // namespace shell::updater
