#include "shell/tray/icon_folder.hpp"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "shell/core/gobject_ptr.hpp"

namespace shell::tray {

namespace {

constexpr const char* kRunPrefix = "run-";

// A loader told the format up front: it does not guess it from the bytes, which would load the
// shared MIME database into the process.
Result<GObjectPtr<GdkPixbuf>> decode(const std::vector<uint8_t>& png) {
    ErrorPtr error;
    auto loader = GObjectPtr<GdkPixbufLoader>::adopt(
        gdk_pixbuf_loader_new_with_type("png", error.out_param()));
    if (!loader) return failf("no PNG decoder: {}", error.text());
    bool ok = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), error.out_param());
    // Closed in any case; after a failed write its own error adds nothing.
    ok = gdk_pixbuf_loader_close(loader.get(), ok ? error.out_param() : nullptr) && ok;
    auto pixbuf = GObjectPtr<GdkPixbuf>::ref(gdk_pixbuf_loader_get_pixbuf(loader.get()));
    if (!ok || !pixbuf) {
        std::string why = error.text();
        return fail(why.empty() ? "the tray image is not a usable PNG"
                                : "the tray image is not a usable PNG: " + why);
    }
    return pixbuf;
}

// A run's folder holds only the icon files written into it.
void remove_tree(const std::string& path) {
    if (GDir* dir = g_dir_open(path.c_str(), 0, nullptr)) {
        while (const char* name = g_dir_read_name(dir)) {
            GCharPtr child(g_build_filename(path.c_str(), name, nullptr));
            g_unlink(child.get());
        }
        g_dir_close(dir);
    }
    g_rmdir(path.c_str());
}

int open_folder(const std::string& path) {
    // Not inherited: a program this one starts (a restart) must not keep the lock alive.
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

// Removes the run folders in place whose lock nobody holds: their runs have ended.
void remove_ended_runs(const std::string& place) {
    GDir* dir = g_dir_open(place.c_str(), 0, nullptr);
    if (!dir) return;
    while (const char* name = g_dir_read_name(dir)) {
        if (std::strncmp(name, kRunPrefix, std::strlen(kRunPrefix)) != 0) continue;
        GCharPtr child(g_build_filename(place.c_str(), name, nullptr));
        int fd = open_folder(child.get());
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) remove_tree(child.get());
        ::close(fd);
    }
    g_dir_close(dir);
}

// The folders of this process's live IconFolders (main thread in practice; locked all the same).
std::mutex& live_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::set<std::string>& live_folders() {
    static auto* folders = new std::set<std::string>;
    return *folders;
}

}  // namespace

std::string icon_place(const std::string& identifier) {
    GCharPtr place(
        g_build_filename(g_get_user_runtime_dir(), identifier.c_str(), "tray-icons", nullptr));
    return place.get();
}

Result<IconFolder> IconFolder::create(const std::string& given_place) {
    const std::string place = given_place.empty() ? icon_place("shell") : given_place;
    if (g_mkdir_with_parents(place.c_str(), 0700) != 0)
        return failf("could not create the tray icon folder {}: {}", place, std::strerror(errno));
    int place_fd = open_folder(place);
    if (place_fd < 0)
        return failf("could not open the tray icon folder {}: {}", place, std::strerror(errno));
    // The place's own lock keeps another run from removing a folder between its creation and
    // its lock.
    ::flock(place_fd, LOCK_EX);
    remove_ended_runs(place);
    GCharPtr tmpl(g_build_filename(place.c_str(), "run-XXXXXX", nullptr));
    std::string path;
    int lock_fd = -1;
    if (g_mkdtemp_full(tmpl.get(), 0700)) {
        path = tmpl.get();
        lock_fd = open_folder(path);
        if (lock_fd >= 0) ::flock(lock_fd, LOCK_EX | LOCK_NB);
    }
    int saved = errno;
    ::close(place_fd);
    if (lock_fd < 0) {
        if (!path.empty()) g_rmdir(path.c_str());
        return failf("could not create the tray icon folder in {}: {}", place,
                     std::strerror(saved));
    }
    {
        std::lock_guard lock(live_mutex());
        live_folders().insert(path);
    }
    return IconFolder(path, lock_fd);
}

IconFolder::IconFolder(std::string path, int lock_fd) : path_(std::move(path)), lock_fd_(lock_fd) {}

IconFolder::IconFolder(IconFolder&& other) noexcept
    : path_(std::exchange(other.path_, std::string())),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      next_(other.next_) {}

IconFolder::~IconFolder() {
    if (!path_.empty()) {
        remove_tree(path_);
        std::lock_guard lock(live_mutex());
        live_folders().erase(path_);
    }
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

Result<std::string> IconFolder::add_png(const std::vector<uint8_t>& png) {
    auto pixbuf = decode(png);
    if (!pixbuf) return fail(pixbuf.error());
    // A fresh name each time: trays cache icons by name.
    std::string name = fmt::format("icon-{}", ++next_);
    GCharPtr file(g_build_filename(path_.c_str(), (name + ".png").c_str(), nullptr));
    ErrorPtr error;
    if (!gdk_pixbuf_save(pixbuf->get(), file.get(), "png", error.out_param(), nullptr))
        return failf("could not write the tray image {}: {}", file.get(), error.text());
    return name;
}

void remove_icon_folders() {
    std::lock_guard lock(live_mutex());
    for (const auto& path : live_folders()) remove_tree(path);
}

}  // namespace shell::tray
