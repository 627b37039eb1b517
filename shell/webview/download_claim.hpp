#pragma once
// A download's destination, claimed before the engine writes there: the shell creates the file
// itself, exclusively, so that a file that is there already (or a link) is never the engine's to
// replace, and the engine's clean-up after a failure can only remove what the download made.

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "shell/support/error.hpp"

namespace shell::webview {

struct ClaimedFile {
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
};

struct ClaimFailure {
    bool taken = false;  // something is at the path already: another name may do
    std::string text;
};

// Creates an empty file at path (O_EXCL, no link followed).
compat::expected<ClaimedFile, ClaimFailure> claim_file(const std::filesystem::path& path);

// Removes the claimed file when it is still the empty file the claim made (a download that
// never wrote anything), and leaves anything else alone.
void drop_unused_claim(const ClaimedFile& claim);

}  // namespace shell::webview
