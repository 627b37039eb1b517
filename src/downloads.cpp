#include "src/downloads.hpp"

#include <cstdio>
#include <system_error>

#include "src/logic/download_names.hpp"

namespace vexa {
namespace {

bool exists_on_disk(const std::filesystem::path& p) {
    std::error_code ec;
    // Anything there counts, a link whose target is missing included: writing through it would
    // make a file wherever it points. A path that cannot be examined counts as free.
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec)) && !ec;
}

}  // namespace

bool place_download(const shell::App& app, DownloadPlacer& placer,
                    shell::webview::DownloadEvent& event) {
    if (auto* finished = std::get_if<shell::webview::DownloadFinished>(&event)) {
        // Once the file exists (or the download is over) the disk says whether the name is taken.
        if (finished->path) placer.release(*finished->path);
        return true;
    }
    auto& requested = std::get<shell::webview::DownloadRequested>(event);
    auto downloads = app.download_dir();
    std::filesystem::path folder;
    if (downloads) {
        folder = *downloads;
        // The web engine does not make folders: a named but missing Downloads folder would lose
        // the file.
        std::error_code made;
        std::filesystem::create_directories(folder, made);
    } else {
        std::fprintf(stderr, "no Downloads folder: %s\n", downloads.error().text().c_str());
        // The file goes to the folder the shell proposed, but never over a file that is there.
        folder = requested.destination.parent_path();
    }
    auto taken = [&](const std::filesystem::path& p) {
        return exists_on_disk(p) || placer.handed_out(p);
    };
    requested.destination = choose_download_path(folder, requested.destination.string(), taken);
    placer.hand_out(requested.destination);
    return true;
}

}  // namespace vexa
