#pragma once
// The tray's icon files. AppIndicator names icons, it takes no pixels, so the image is written
// as a PNG into a folder that the indicator is pointed at. Each run has a folder of its own
// inside a fixed, private place of the program (under the user's runtime folder), locked for as
// long as the run lives: the folder goes with this object, on the exit roads that skip
// destructors with remove_icon_folders(), and after a crash with the next run's start, which
// removes every folder whose run has ended.

#include <cstdint>
#include <string>
#include <vector>

#include "shell/support/error.hpp"

namespace shell::tray {

class IconFolder {
  public:
    // place: the program's own folder for icon files (icon_place), made private when it does
    // not exist; empty: the shell's own place.
    static Result<IconFolder> create(const std::string& place);
    ~IconFolder();
    IconFolder(IconFolder&& other) noexcept;
    IconFolder& operator=(IconFolder&&) = delete;
    IconFolder(const IconFolder&) = delete;

    const std::string& path() const { return path_; }

    // Decodes the PNG and writes it under a fresh name; the name (without ".png") to hand to
    // the indicator, or why the bytes are no usable image or could not be written.
    Result<std::string> add_png(const std::vector<uint8_t>& png);

  private:
    IconFolder(std::string path, int lock_fd);
    std::string path_;
    int lock_fd_ = -1;  // holds the lock that marks the folder as in use
    int next_ = 0;
};

// The place for icon files of the program with this identifier: a folder of its own under the
// user's runtime folder ($XDG_RUNTIME_DIR).
std::string icon_place(const std::string& identifier);

// Removes the folders of every IconFolder of this process, now: for an end of the process that
// runs no destructors.
void remove_icon_folders();

}  // namespace shell::tray
