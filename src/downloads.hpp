#pragma once
// Downloads go to the user's Downloads folder under a name that clashes with nothing there.

#include <filesystem>
#include <memory>
#include <set>

#include "shell/app/app.hpp"
#include "shell/webview/window_options.hpp"

namespace vexa {

class DownloadPlacer;

// The download handler of the main web view; always lets the download go on.
bool place_download(const shell::App& app, DownloadPlacer& placer,
                    shell::webview::DownloadEvent& event);

// The names handed out during this run, held back so that two downloads of one name requested
// before the first file exists never share a destination.
class DownloadPlacer {
  public:
    bool handed_out(const std::filesystem::path& path) const { return handed_out_.contains(path); }
    void hand_out(const std::filesystem::path& path) { handed_out_.insert(path); }
    void release(const std::filesystem::path& path) { handed_out_.erase(path); }

  private:
    std::set<std::filesystem::path> handed_out_;
};

}  // namespace vexa
