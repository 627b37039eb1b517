#pragma once
// The release record a feed answers with, and its parser (pure: no I/O, safe to fuzz).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/support/error.hpp"
#include "shell/support/semver.hpp"

namespace shell::updater {

struct Release {
    std::string version_text;  // the version in its usual written form
    semver::Version version;
    std::optional<std::string> notes, pub_date;
    std::string url, signature;  // of the package for the first target found
};

// {"version", "notes"?, "pub_date"?, and "platforms": {target: {"url", "signature"}} or
// "url" and "signature" at the top level}. Targets are tried in the given order.
Result<Release> parse_release_feed(std::string_view body, const std::vector<std::string>& targets);

}  // namespace shell::updater
