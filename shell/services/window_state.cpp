#include "shell/services/window_state.hpp"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "shell/core/gobject_ptr.hpp"

namespace shell::services {

namespace {

using nlohmann::json;

json to_json(const WindowState& s) {
    return {{"x", s.x},
            {"y", s.y},
            {"width", s.width},
            {"height", s.height},
            {"maximized", s.maximized},
            {"visible", s.visible},
            {"decorated", s.decorated},
            {"fullscreen", s.fullscreen}};
}

// Keys left out keep their defaults; a key of the wrong type makes the file unusable.
WindowState from_json(const json& j) {
    WindowState d;
    if (!j.is_object()) throw std::invalid_argument("a window's state is not an object");
    return {j.value("x", d.x),
            j.value("y", d.y),
            j.value("width", d.width),
            j.value("height", d.height),
            j.value("maximized", d.maximized),
            j.value("visible", d.visible),
            j.value("decorated", d.decorated),
            j.value("fullscreen", d.fullscreen)};
}

WindowStates parse(const std::string& text) {
    json doc = json::parse(text);
    if (!doc.is_object()) throw std::invalid_argument("the top level is not an object");
    WindowStates states;
    for (const auto& [label, state] : doc.items()) states[label] = from_json(state);
    return states;
}

Result<> write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failf("write failed: {}", std::strerror(errno));
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) return failf("fsync failed: {}", std::strerror(errno));
    return {};
}

void sync_folder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string window_state_path(const std::string& folder) {
    GCharPtr path(g_build_filename(folder.c_str(), kWindowStateFileName, nullptr));
    return path.get();
}

WindowStates WindowStateFile::load(const std::string& path) {
    char* raw = nullptr;
    gsize length = 0;
    GError* raw_error = nullptr;
    if (!g_file_get_contents(path.c_str(), &raw, &length, &raw_error)) {
        std::unique_ptr<GError, GErrorDeleter> error(raw_error);
        if (!g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT))
            std::fprintf(stderr, "window state: could not read %s: %s\n", path.c_str(),
                         error->message);
        return {};
    }
    GCharPtr owned(raw);
    std::string text(raw, length);
    try {
        return parse(text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "window state: ignoring %s: %s\n", path.c_str(), e.what());
        return {};
    }
}

Result<> WindowStateFile::save(const std::string& path, const WindowStates& states) {
    json doc = json::object();
    for (const auto& [label, state] : states) doc[label] = to_json(state);
    const std::string text = doc.dump(2) + "\n";

    GCharPtr folder(g_path_get_dirname(path.c_str()));
    if (g_mkdir_with_parents(folder.get(), 0700) != 0)
        return failf("could not create {}: {}", folder.get(), std::strerror(errno));
    std::string temp = path + ".XXXXXX";
    int fd = g_mkstemp_full(temp.data(), O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return failf("could not create a file in {}: {}", folder.get(), std::strerror(errno));
    auto written = write_all(fd, text);
    ::close(fd);
    if (written && ::rename(temp.c_str(), path.c_str()) != 0)
        written = failf("could not replace {}: {}", path, std::strerror(errno));
    if (!written) {
        g_unlink(temp.c_str());
        return written;
    }
    sync_folder(folder.get());
    return {};
}

}  // namespace shell::services
