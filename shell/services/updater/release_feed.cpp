/*
 * Turns the JSON body of a release feed into a Release: a semantic version, optional notes and
 * publication date, and the package URL and signature for this platform. The package comes from
 * the first entry of "platforms" whose name matches one of the caller's targets. When the record
 * has no "platforms" key, it comes from "url" and "signature" on the record itself. Each failed
 * check returns a message naming the field at fault.
 */
#include "shell/services/updater/release_feed.hpp"

#include <nlohmann/json.hpp>

namespace shell::updater {
namespace {

using nlohmann::json;

// A missing key and an explicit null both give an empty optional; any other non-string value is an
// error.
Result<std::optional<std::string>> optional_text(const json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return failf("the release record's \"{}\" is not a string", key);
    return std::optional<std::string>(it->get<std::string>());
}

// Unlike optional_text, null is not accepted here: it fails as not a string.
Result<std::string> required_text(const json& object, const char* key, std::string_view where) {
    auto it = object.find(key);
    if (it == object.end()) return failf("{} has no \"{}\"", where, key);
    if (!it->is_string()) return failf("{}'s \"{}\" is not a string", where, key);
    return it->get<std::string>();
}

Result<> read_package(const json& object, std::string_view where, Release& release) {
    if (!object.is_object()) return failf("{} is not an object", where);
    auto url = required_text(object, "url", where);
    if (!url) return fail(url.error());
    auto signature = required_text(object, "signature", where);
    if (!signature) return fail(signature.error());
    // Nothing could be fetched or verified: say so here rather than as a download failure.
    if (url->empty()) return failf("{}'s \"url\" is empty", where);
    if (signature->empty()) return failf("{}'s \"signature\" is empty", where);
    release.url = std::move(*url);
    release.signature = std::move(*signature);
    return {};
}

// Comma-separated: {"a", "b"} gives "a, b".
std::string join(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

Result<> read_platform(const json& platforms, const std::vector<std::string>& targets,
                       Release& release) {
    if (!platforms.is_object()) return fail("the release record's \"platforms\" is not an object");
    // Targets are tried in the caller's order and the first one present decides: a malformed
    // package there is an error even when a later target has a valid one.
    for (const auto& target : targets) {
        auto it = platforms.find(target);
        if (it == platforms.end()) continue;
        return read_package(*it, fmt::format("the release record's platform \"{}\"", target),
                            release);
    }
    return failf("the release offers no package for this platform (looked for: {})",
                 targets.empty() ? std::string("no target") : join(targets));
}

Result<> read_version(const json& record, Release& release) {
    auto text = required_text(record, "version", "the release record");
    if (!text) return fail(text.error());
    auto version = semver::Version::parse(*text);
    if (!version) {
        return failf("the release record's \"version\" is not a semantic version: {}",
                     version.error().text());
    }
    release.version = std::move(*version);
    // version_text is rebuilt from the parsed version rather than copied from the feed's text.
    release.version_text = release.version.to_string();
    return {};
}

}  // namespace

Result<Release> parse_release_feed(std::string_view body, const std::vector<std::string>& targets) {
    // With exceptions turned off, invalid JSON yields a discarded value instead of throwing.
    json record = json::parse(body, nullptr, false);
    if (record.is_discarded()) return fail("the release feed is not valid JSON");
    if (!record.is_object()) return fail("the release record is not a JSON object");
    Release release;
    if (auto r = read_version(record, release); !r) return fail(r.error());
    auto notes = optional_text(record, "notes");
    if (!notes) return fail(notes.error());
    auto pub_date = optional_text(record, "pub_date");
    if (!pub_date) return fail(pub_date.error());
    release.notes = std::move(*notes);
    release.pub_date = std::move(*pub_date);
    // A "platforms" key that is present but not an object, null included, is an error rather than
    // a fall back to the record's own fields.
    auto platforms = record.find("platforms");
    auto package = platforms != record.end() ? read_platform(*platforms, targets, release)
                                             : read_package(record, "the release record", release);
    if (!package) return fail(package.error());
    return release;
}

}  // namespace shell::updater
