/*
 * Validates updater settings and runs the two network steps. UpdaterBuilder refuses to create an
 * Updater until every endpoint is an https URL and the minisign public key decodes. check() asks
 * the endpoints in turn for a release newer than the running version. download_and_install() first
 * confirms the AppImage can be replaced, then fetches the package, verifies its signature against
 * the key, and only then replaces the file.
 */
#include "shell/services/updater/updater.hpp"

#include <algorithm>
#include <cctype>

#include "shell/services/updater/http_get.hpp"
#include "shell/services/updater/install.hpp"
#include "shell/support/base64.hpp"

namespace shell::updater {
namespace {

// Each char goes through unsigned char because std::tolower needs a value representable as
// unsigned char.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Two layers: the setting is base64 of the key file's text, and parse_public_key then reads that
// text.
Result<PublicKey> decode_public_key(const std::string& pubkey_base64) {
    auto text = base64::decode(pubkey_base64);
    if (!text) return failf("the updater public key is not valid base64: {}", text.error().text());
    auto key = parse_public_key(
        std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    if (!key) return failf("the updater public key is unusable: {}", key.error().text());
    return key;
}

Result<Signature> decode_signature(const std::string& signature_base64) {
    auto text = base64::decode(signature_base64);
    if (!text) return fail("signature verification failed: the signature is not valid base64");
    auto sig = parse_signature(
        std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    if (!sig) return failf("signature verification failed: {}", sig.error().text());
    return sig;
}

bool is_success(unsigned status) {
    return status >= 200 && status < 300;
}

}  // namespace

Result<> check_endpoint_scheme(const std::string& endpoint) {
    std::size_t colon = endpoint.find(':');
    if (colon == std::string::npos || lower(endpoint.substr(0, colon)) != "https" ||
        endpoint.compare(colon, 3, "://") != 0 || endpoint.size() <= colon + 3) {
        return failf("the update endpoint \"{}\" is not an https URL", endpoint);
    }
    return {};
}

Result<> UpdaterBuilder::set_endpoints(std::vector<std::string> endpoints) {
    for (const auto& e : endpoints) {
        if (auto r = check_endpoint_scheme(e); !r) return r;
    }
    settings_.endpoints = std::move(endpoints);
    return {};
}

Result<Updater> UpdaterBuilder::build() const {
    if (settings_.endpoints.empty()) return fail("the updater has no endpoints");
    // Checked again because endpoints passed to the builder's constructor never went through
    // set_endpoints.
    for (const auto& e : settings_.endpoints) {
        if (auto r = check_endpoint_scheme(e); !r) return fail(r.error());
    }
    auto key = decode_public_key(settings_.pubkey_base64);
    if (!key) return fail(key.error());
    return Updater(settings_, *key);
}

Result<std::optional<Release>> Updater::check_endpoint(const std::string& url) const {
    auto answer = http_get({.url = url,
                            .accept = "application/json",
                            .user_agent = settings_.user_agent,
                            .ca_file = settings_.ca_file,
                            .max_body_bytes = settings_.max_feed_bytes,
                            .limits = {.deadline = settings_.feed_deadline},
                            .subject = "the release feed"});
    if (!answer) return fail(answer.error());
    // 204 is tested before the 2xx range: it means there is no release, not a body to parse.
    if (answer->status == 204) return std::optional<Release>();
    if (!is_success(answer->status)) {
        return failf("the release feed answered HTTP {}", answer->status);
    }
    auto release = parse_release_feed(answer->body, settings_.targets);
    if (!release) return fail(release.error());
    if (release->version <= settings_.current_version) return std::optional<Release>();
    return std::optional<Release>(std::move(*release));
}

// Endpoints are tried in order; the first that answers usably decides.
Result<std::optional<Release>> Updater::check() const {
    // Starts as a failure so an empty endpoint list reports an error. Otherwise the last
    // endpoint's error is returned. An empty optional counts as a usable answer and stops the
    // loop.
    Result<std::optional<Release>> last = fail("the updater has no endpoints");
    for (const auto& url : settings_.endpoints) {
        last = check_endpoint(url);
        if (last) return last;
    }
    return last;
}

Result<> Updater::download_and_install(const Release& release) const {
    // Replaceability is checked and the signature decoded before any download, so either failure
    // costs no traffic.
    if (auto r = check_replaceable(settings_.appimage_path); !r) return r;
    auto sig = decode_signature(release.signature);
    if (!sig) return fail(sig.error());
    // The package gets no whole-request deadline, only the stall rule, so a slow but steady
    // download can finish.
    auto answer = http_get({.url = release.url,
                            .accept = "application/octet-stream",
                            .user_agent = settings_.user_agent,
                            .ca_file = settings_.ca_file,
                            .max_body_bytes = settings_.max_package_bytes,
                            .limits = {.stall_timeout = settings_.package_stall_timeout,
                                       .progress_bytes = settings_.package_min_progress_bytes},
                            .subject = "the update package"});
    if (!answer) return fail(answer.error());
    if (!is_success(answer->status)) {
        return failf("the update package answered HTTP {}", answer->status);
    }
    const std::string& bytes = answer->body;
    // The bytes verified are exactly the bytes written next; nothing is replaced unless
    // verification succeeds.
    auto verified = verify(
        key_, *sig, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!verified) return verified;
    return replace_file(settings_.appimage_path, bytes);
}

}  // namespace shell::updater
