/*
 * Replaces a file by writing the new bytes to a hidden temporary file in the same folder, giving
 * it the old file's permission bits, syncing and closing it, and renaming it over the target.
 * TempFile owns the descriptor and removes the temporary file on every path that returns before
 * the rename succeeds. The folder is synced last, as a best effort whose failure does not fail the
 * install.
 */
#include "shell/services/updater/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace shell::updater {
namespace {

std::string errno_text() {
    return std::strerror(errno);
}

// Owns the temporary file until it has been renamed into place.
class TempFile {
  public:
    // fd must be open and path must name the file created for it; the destructor unlinks path
    // unless commit() was called.
    TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~TempFile() {
        close_fd();
        if (!committed_) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Safe to call twice: after the first call fd_ is -1 and later calls report success, so the
    // destructor's call after fill() does nothing.
    bool close_fd() {
        if (fd_ < 0) return true;
        int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }
    void commit() { committed_ = true; }

  private:
    int fd_;
    std::string path_;
    bool committed_ = false;
};

Result<> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // An interrupted write is retried; a partial write removes only what was written, and the
        // loop writes the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failf("cannot install the update: write failed: {}", errno_text());
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The sync comes after fchmod so the permissions reach the disk too, and the close result is
// checked rather than ignored.
Result<> fill(TempFile& tmp, std::string_view bytes, mode_t mode) {
    if (auto r = write_all(tmp.fd(), bytes); !r) return r;
    if (::fchmod(tmp.fd(), mode) != 0) {
        return failf("cannot install the update: cannot set permissions: {}", errno_text());
    }
    if (::fsync(tmp.fd()) != 0) {
        return failf("cannot install the update: cannot sync {}: {}", tmp.path(), errno_text());
    }
    if (!tmp.close_fd()) {
        return failf("cannot install the update: cannot close {}: {}", tmp.path(), errno_text());
    }
    return {};
}

void sync_folder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // the rename is durable only once the folder is synced; best effort
    ::close(fd);
}

}  // namespace

Result<> check_replaceable(const std::string& path) {
    if (path.empty()) {
        return fail(
            "cannot install the update: APPIMAGE is not set (not running from an AppImage)");
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return failf("cannot install the update: {}: {}", path, errno_text());
    }
    if (!S_ISREG(st.st_mode)) return failf("cannot install the update: {} is not a file", path);
    return {};
}

Result<> replace_file(const std::string& path, std::string_view bytes) {
    if (auto r = check_replaceable(path); !r) return r;
    struct stat old {};
    if (::stat(path.c_str(), &old) != 0) {
        return failf("cannot install the update: {}: {}", path, errno_text());
    }
    std::filesystem::path target(path);
    std::string folder = target.parent_path().empty() ? "." : target.parent_path().string();
    // Same folder as the target, so the rename stays on one filesystem: "/opt/App.AppImage" gives
    // "/opt/.App.AppImage.update-XXXXXX", and a bare "App.AppImage" uses ".". mkostemp replaces
    // the Xs in name in place, so name then holds the real path.
    std::string name = folder + "/." + target.filename().string() + ".update-XXXXXX";
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return failf("cannot install the update: cannot create a file in {}: {}", folder,
                     errno_text());
    }
    TempFile tmp(fd, name);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits.
    if (auto r = fill(tmp, bytes, old.st_mode & 07777); !r) return r;
    if (::rename(tmp.path().c_str(), path.c_str()) != 0) {
        return failf("cannot install the update: cannot replace {}: {}", path, errno_text());
    }
    // Only after a successful rename: from here the temporary name no longer exists and must not
    // be unlinked.
    tmp.commit();
    sync_folder(folder);
    return {};
}

}  // namespace shell::updater
