#include "shell/tray/icon_folder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

#include "shell/core/gobject_ptr.hpp"

namespace shell::tray {

namespace {

GObjectPtr<GdkPixbuf> decode(const std::vector<uint8_t>& png) {
    auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    ErrorPtr error;
    bool ok = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), error.out_param());
    ok = gdk_pixbuf_loader_close(loader.get(), ok ? error.out_param() : nullptr) && ok;
    if (!ok) return {};
    return GObjectPtr<GdkPixbuf>::ref(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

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

}  // namespace

Result<IconFolder> IconFolder::create() {
    ErrorPtr error;
    GCharPtr dir(g_dir_make_tmp("shell-tray-XXXXXX", error.out_param()));
    if (!dir) return failf("could not create the tray icon folder: {}", error.text());
    return IconFolder(dir.get());
}

IconFolder::IconFolder(IconFolder&& other) noexcept
    : path_(std::exchange(other.path_, std::string())), next_(other.next_) {}

IconFolder::~IconFolder() {
    if (!path_.empty()) remove_tree(path_);
}

std::optional<std::string> IconFolder::add_png(const std::vector<uint8_t>& png) {
    auto pixbuf = decode(png);
    if (!pixbuf) return std::nullopt;
    // A fresh name each time: trays cache icons by name.
    std::string name = fmt::format("icon-{}", ++next_);
    GCharPtr file(g_build_filename(path_.c_str(), (name + ".png").c_str(), nullptr));
    if (!gdk_pixbuf_save(pixbuf.get(), file.get(), "png", nullptr, nullptr)) return std::nullopt;
    return name;
}

}  // namespace shell::tray
