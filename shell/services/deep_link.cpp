/*
 * Reads the configured URL schemes from the plugin settings, lower-cased, and keeps the links of
 * those schemes. create gathers the start-up links from argv; handle_second_launch replaces them
 * under the mutex and then emits the new one. Both go through parse_link, so a text counts as a
 * link only when the URL parser accepts it and its scheme is configured.
 */
#include "shell/services/deep_link.hpp"

#include <algorithm>
#include <cctype>

#include "shell/support/url.hpp"

namespace shell::services {
namespace {

constexpr const char* kNewUrlEvent = "deep-link://new-url";

std::string ascii_lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

Result<std::vector<std::string>> read_schemes(const nlohmann::json& settings) {
    std::vector<std::string> schemes;
    // Null settings mean no schemes at all, not an error.
    if (settings.is_null()) return schemes;
    if (!settings.is_object()) return fail("deep-link settings: not an object");
    auto desktop = settings.find("desktop");
    if (desktop == settings.end() || desktop->is_null()) return schemes;
    // A "desktop" that is neither null nor an object is an error: {"desktop":"x"} fails, while
    // {"desktop":null} gives no schemes.
    auto list = desktop->is_object() ? desktop->find("schemes") : desktop->end();
    if (list == desktop->end() || !list->is_array()) {
        return fail("deep-link settings: \"desktop\" needs a list of \"schemes\"");
    }
    for (const auto& scheme : *list) {
        if (!scheme.is_string() || scheme.get<std::string>().empty()) {
            return fail("deep-link settings: a scheme is not a non-empty text");
        }
        // The URL parser lower-cases schemes, so a configured "Vexa" must match "vexa:".
        schemes.push_back(ascii_lower(scheme.get<std::string>()));
    }
    return schemes;
}

}  // namespace

DeepLinkService::DeepLinkService(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}

Result<std::unique_ptr<DeepLinkService>> DeepLinkService::create(
    const nlohmann::json& settings, const std::vector<std::string>& argv) {
    auto schemes = read_schemes(settings);
    if (!schemes) return fail(schemes.error());
    std::unique_ptr<DeepLinkService> service(new DeepLinkService(std::move(*schemes)));
    // Starts at 1 to skip the program path; arguments that are not links are skipped without
    // error.
    for (size_t i = 1; i < argv.size(); ++i) {
        if (auto link = service->parse_link(argv[i])) service->links_.push_back(std::move(*link));
    }
    return service;
}

std::optional<std::string> DeepLinkService::parse_link(const std::string& text) const {
    auto url = url::Url::parse(text);
    if (!url) return std::nullopt;
    // An exact comparison of the parser's scheme with the lower-cased configured ones.
    if (std::find(schemes_.begin(), schemes_.end(), url->scheme()) == schemes_.end()) {
        return std::nullopt;
    }
    // The parser's href, not the input text, is what current_links and the event carry.
    return url->href();
}

std::optional<std::vector<std::string>> DeepLinkService::current_links() const {
    std::lock_guard lock(mutex_);
    // No links give nullopt rather than an empty list.
    if (links_.empty()) return std::nullopt;
    return links_;
}

void DeepLinkService::handle_second_launch(const std::vector<std::string>& args, const Emit& emit) {
    // Only the program path and one argument qualify: "app link extra" changes nothing.
    if (args.size() != 2) return;
    auto link = parse_link(args[1]);
    if (!link) return;
    {
        std::lock_guard lock(mutex_);
        // Replaces every earlier link, the start-up ones included.
        links_ = {*link};
    }
    // Emitted outside the lock: listeners may read the current links.
    if (emit) emit(kNewUrlEvent, nlohmann::json::array({*link}).dump());
}

}  // namespace shell::services
