#pragma once
// The tray's icon files. AppIndicator names icons, it takes no pixels, so the image is written
// as a PNG into a private temporary folder that the indicator is pointed at; the folder and
// everything in it are removed with this object.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/support/error.hpp"

namespace shell::tray {

class IconFolder {
  public:
    static Result<IconFolder> create();
    ~IconFolder();
    IconFolder(IconFolder&& other) noexcept;
    IconFolder& operator=(IconFolder&&) = delete;
    IconFolder(const IconFolder&) = delete;

    const std::string& path() const { return path_; }

    // Decodes the image and writes it under a fresh name; the name (without ".png") to hand to
    // the indicator, or nothing when the bytes are no usable image.
    std::optional<std::string> add_png(const std::vector<uint8_t>& png);

  private:
    explicit IconFolder(std::string path) : path_(std::move(path)) {}
    std::string path_;
    int next_ = 0;
};

}  // namespace shell::tray
