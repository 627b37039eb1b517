#pragma once
// Where a download goes: its own file name in the Downloads folder, numbered when taken.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace vexa {

inline constexpr std::string_view kDefaultDownloadName = "download";

// The last component of the proposed destination when it is a plain name (bytes that are not
// UTF-8 become U+FFFD); "download" when there is none (empty, a root, ".", "..").
std::string download_file_name(std::string_view proposed_destination);

struct StemAndExtension {
    std::string stem;
    std::string extension_part;  // "" or "." followed by the extension (which may be empty)
};

// Split at the last dot; a name whose only dot leads (a hidden file) has no extension.
StemAndExtension split_stem_extension(std::string_view name);

// The first path in `folder` that `taken` does not claim: the name itself, then
// "stem (n)ext" for n = 2, 3, ...
std::filesystem::path choose_download_path(
    const std::filesystem::path& folder, std::string_view proposed,
    const std::function<bool(const std::filesystem::path&)>& taken);

}  // namespace vexa
