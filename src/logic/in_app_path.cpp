#include "src/logic/in_app_path.hpp"

#include "shell/support/utf8.hpp"
#include "src/logic/text_limits.hpp"

namespace vexa {
namespace {

// Steps on the text as the page gave it, before any URL parsing can reinterpret it.
bool plain_absolute_path(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    if (path.size() > 1 && path[1] == '/') return false;          // a network-path reference
    if (path.find('\\') != std::string_view::npos) return false;  // a slash in special URLs
    return shell::utf8::count_scalars(path) <= kInAppPathLimit;
}

}  // namespace

std::optional<shell::url::Url> join_in_app_path(const shell::url::Url& base,
                                                std::string_view path) {
    auto joined = shell::url::Url::parse(path, &base);
    if (!joined) return std::nullopt;
    return std::move(*joined);
}

std::optional<shell::url::Url> check_in_app_path(const shell::url::Url& base,
                                                 std::string_view path) {
    if (!plain_absolute_path(path)) return std::nullopt;
    auto joined = join_in_app_path(base, path);
    // Tabs and newlines vanish in the parser, so "/\t/host" can still name another host.
    if (!joined || !(joined->origin() == base.origin())) return std::nullopt;
    return joined;
}

}  // namespace vexa
