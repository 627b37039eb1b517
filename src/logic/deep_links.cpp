/*
 * Works out what a "vexa" link leads to, and reads such links from the deep-link service's JSON
 * event and from a second launch's arguments. deep_link_target sends the "open" host to the
 * application base and the Gmail callback path to gmail_callback_url. That function rebuilds the
 * callback on the base, keeping only the link's OAuth pairs and adding the desktop marker.
 * parse_opened_links and second_launch_link both go through parse_absolute, so only texts that
 * parse without a base become links.
 */
#include "src/logic/deep_links.hpp"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

namespace vexa {
namespace {

// The match is exact and case-sensitive; every other key in the link's query is left out of the
// callback.
bool is_oauth_key(std::string_view name) {
    constexpr std::array<std::string_view, 4> kKeys = {"code", "state", "error", "scope"};
    for (auto key : kKeys)
        if (name == key) return true;
    return false;
}

// No base is given, so a relative text fails instead of resolving against something.
std::optional<shell::url::Url> parse_absolute(std::string_view text) {
    auto url = shell::url::Url::parse(text);
    if (!url) return std::nullopt;
    return std::move(*url);
}

}  // namespace

std::optional<shell::url::Url> deep_link_target(const shell::url::Url& link,
                                                const shell::url::Url& base) {
    // The parser keeps this scheme's host as written, so "Open" is not "open".
    if (link.scheme() != kDeepLinkScheme || !link.host() || link.host()->empty())
        return std::nullopt;
    // The link's path and query are ignored here: the application simply loads at its base.
    if (*link.host() == "open") return base;
    if (*link.host() == "gmail" && link.path() == "/callback")
        return gmail_callback_url(link, base);
    return std::nullopt;
}

std::optional<shell::url::Url> gmail_callback_url(const shell::url::Url& link,
                                                  const shell::url::Url& base) {
    // The fixed path is resolved against base, so the callback stays on the application's origin
    // whatever the link itself names.
    auto callback = shell::url::Url::parse(kGmailCallbackPath, &base);
    if (!callback) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> kept;
    // A link with no query gives an empty list; repeated keys all survive in order, so
    // "?code=a&x=1&state=b" keeps code=a then state=b.
    for (auto& pair : shell::url::form_urlencoded_parse(link.query().value_or("")))
        if (is_oauth_key(pair.first)) kept.push_back(std::move(pair));
    std::string query = shell::url::form_urlencoded_serialize(kept);
    // With no OAuth pair left, the query is just "via=desktop".
    append_desktop_marker(query);
    callback->set_query(std::move(query));
    // Any fragment carried over from base is dropped.
    callback->set_fragment(std::nullopt);
    return std::move(*callback);
}

void append_desktop_marker(std::string& query) {
    if (!query.empty()) query += '&';
    query += "via=desktop";
}

std::optional<std::vector<shell::url::Url>> parse_opened_links(std::string_view payload) {
    // Strict parse: trailing characters after the array are a failure, not ignored.
    const auto json = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
    // A failed parse yields a discarded value, which is not an array, so bad JSON lands here too.
    if (!json.is_array()) return std::nullopt;
    std::vector<shell::url::Url> links;
    for (const auto& element : json) {
        // One bad element drops the whole event; an empty array gives an empty list.
        if (!element.is_string()) return std::nullopt;
        auto url = parse_absolute(element.get_ref<const std::string&>());
        if (!url) return std::nullopt;
        links.push_back(std::move(*url));
    }
    return links;
}

std::optional<shell::url::Url> second_launch_link(const std::vector<std::string>& args) {
    for (const auto& arg : args) {
        auto url = parse_absolute(arg);
        // The first match wins; any later "vexa" arguments are ignored.
        if (url && url->scheme() == kDeepLinkScheme) return url;
    }
    return std::nullopt;
}

std::string ignoring_line(const shell::url::Url& link) {
    return "ignoring deep link " + link.href();
}

}  // namespace vexa
