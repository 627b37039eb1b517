/*
 * Claims a download destination by creating the file exclusively and recording its device and
 * inode. Later, the unused claim is removed only while that same file is still there and still
 * empty.
 */
#include "shell/webview/download_claim.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace shell::webview {

compat::expected<ClaimedFile, ClaimFailure> claim_file(const std::filesystem::path& path) {
    // 0666: the usual mode of a new file, as the user's umask cuts it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        int err = errno;
        // Only EEXIST sets taken, so the caller can try another name only when something already
        // occupies the path.
        return compat::unexpected<ClaimFailure>(ClaimFailure{err == EEXIST, std::strerror(err)});
    }
    struct stat info {};
    // fstat on the open descriptor identifies the file this call created, not whatever the path
    // may name later.
    int rc = ::fstat(fd, &info);
    // errno is saved before close, which may overwrite it.
    int err = errno;
    ::close(fd);
    if (rc != 0) {
        ::unlink(path.c_str());
        return compat::unexpected<ClaimFailure>(ClaimFailure{false, std::strerror(err)});
    }
    return ClaimedFile{path, info.st_dev, info.st_ino};
}

void drop_unused_claim(const ClaimedFile& claim) {
    struct stat info {};
    // lstat does not follow a link, so a link placed at the path never matches the recorded
    // regular file.
    if (::lstat(claim.path.c_str(), &info) != 0) return;  // gone already
    if (!S_ISREG(info.st_mode) || info.st_dev != claim.device || info.st_ino != claim.inode ||
        info.st_size != 0)
        return;
    ::unlink(claim.path.c_str());
}

}  // namespace shell::webview
