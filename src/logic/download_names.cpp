/*
 * Turns the shell's proposed destination into a bare file name and finds the first free path for
 * it in a folder, asking the caller's `taken` predicate about each candidate in turn.
 */
#include "src/logic/download_names.hpp"

#include <fmt/format.h>

#include "shell/support/utf8.hpp"

namespace vexa {

std::string download_file_name(std::string_view proposed_destination) {
    // Empty and "." components say nothing about the name ("a/b/" and "a/b/." both name b).
    std::string_view last;
    std::string_view rest = proposed_destination;
    // The text is split on '/' only, so "a/b/" yields b and "/" yields nothing, which falls back
    // to the default.
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto piece = rest.substr(0, slash);
        if (!piece.empty() && piece != ".") last = piece;
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    }
    // ".." is refused so the name can never step out of the folder.
    if (last.empty() || last == "..") return std::string(kDefaultDownloadName);
    return shell::utf8::sanitize(last);
}

StemAndExtension split_stem_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    // ".bashrc" stays whole as the stem, while "a.tar.gz" splits into "a.tar" and ".gz".
    if (dot == std::string_view::npos || dot == 0) return {std::string(name), ""};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::filesystem::path choose_download_path(
    const std::filesystem::path& folder, std::string_view proposed,
    const std::function<bool(const std::filesystem::path&)>& taken) {
    const std::string name = download_file_name(proposed);
    auto candidate = folder / name;
    if (!taken(candidate)) return candidate;
    const auto [stem, extension_part] = split_stem_extension(name);
    // The loop runs until `taken` reports a free name: with "report.pdf" taken, "report (2).pdf"
    // is tried next.
    for (unsigned long long n = 2;; ++n) {
        candidate = folder / fmt::format("{} ({}){}", stem, n, extension_part);
        if (!taken(candidate)) return candidate;
    }
}

}  // namespace vexa
