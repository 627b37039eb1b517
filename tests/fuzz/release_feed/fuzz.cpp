// The release feed parser on arbitrary bodies, with the program's two targets. Nothing crashes,
// and a release it accepts is one the updater can act on: a version that parses back to
// itself, a package URL and a signature.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/services/updater/release_feed.hpp"
#include "shell/support/semver.hpp"

namespace {

[[noreturn]] void invariant_failed(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "invariant failed: %.*s: %.*s\n", static_cast<int>(what.size()),
                 what.data(), static_cast<int>(detail.size()), detail.data());
    std::abort();
}

void check(std::string_view body, const std::vector<std::string>& targets) {
    auto release = shell::updater::parse_release_feed(body, targets);
    if (!release) {
        if (release.error().text().empty()) invariant_failed("refusal without a text", body);
        return;
    }
    auto version = shell::semver::Version::parse(release->version_text);
    if (!version) invariant_failed("version text does not parse", release->version_text);
    if (shell::semver::compare(*version, release->version) != 0 ||
        version->to_string() != release->version_text)
        invariant_failed("version text is not the version", release->version_text);
    if (release->url.empty()) invariant_failed("release without a package URL", body);
    if (release->signature.empty()) invariant_failed("release without a signature", body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    static const std::vector<std::string> targets = {"linux-x86_64-appimage", "linux-x86_64"};
    static const std::vector<std::string> none;
    check(body, targets);
    check(body, none);
    return 0;
}
