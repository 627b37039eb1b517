/*
 * Implements the asset table's lookups as linear scans over the entries in their given order, so
 * the first entry with a matching path wins. get decodes the stored bytes again on each call and
 * returns nothing when they do not decode.
 */
#include "shell/core/app_context.hpp"

namespace shell {

AssetTable::AssetTable(std::vector<Entry> entries, Decoder decode,
                       std::vector<std::string> global_csp,
                       std::map<std::string, std::vector<std::string>, std::less<>> page_csp)
    : entries_(std::move(entries)),
      decode_(decode),
      global_csp_(std::move(global_csp)),
      page_csp_(std::move(page_csp)) {}

std::optional<std::vector<uint8_t>> AssetTable::get(std::string_view path) const {
    for (const Entry& e : entries_)
        if (e.path == path) return decode_(e.stored);
    return std::nullopt;
}

std::vector<std::pair<std::string_view, std::span<const uint8_t>>> AssetTable::list() const {
    std::vector<std::pair<std::string_view, std::span<const uint8_t>>> out;
    for (const Entry& e : entries_) out.emplace_back(e.path, e.stored);
    return out;
}

std::vector<std::string> AssetTable::csp_hashes(std::string_view path) const {
    std::vector<std::string> out;
    // Page hashes come first, then the global ones. A page with no entry gets only the global
    // list; e.g. page {a} and global {g} give {a, g}.
    if (auto it = page_csp_.find(path); it != page_csp_.end()) out = it->second;
    out.insert(out.end(), global_csp_.begin(), global_csp_.end());
    return out;
}

}  // namespace shell
