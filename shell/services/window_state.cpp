/*
 * Persists each window's geometry and flags as one JSON object keyed by window label, and fits
 * saved geometry to a display area. Loading reads at most kWindowStateFileLimit bytes and rejects
 * the whole file on the first malformed entry. Saving writes and fsyncs a temporary file beside
 * the target, renames it over the target, then fsyncs the folder. follow() merges an observation
 * into a kept state, and clamp_to_area() fits that state inside a work area.
 */
#include "shell/services/window_state.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace shell::services {

namespace {

using nlohmann::json;

// Closes a file descriptor when it goes out of scope.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now, so that a failed close is seen.
    int close() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

  private:
    int fd_;
};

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

// A key left out keeps its default; a key of another type, or a number that is not a whole
// number in the range of int, makes the file unusable.
Result<> read_int(const json& object, const char* key, int& out) {
    auto it = object.find(key);
    if (it == object.end()) return {};
    // Unsigned is tested first because the parser stores non-negative integers as unsigned. A
    // value such as 3000000000 fails against INT_MAX here instead of wrapping.
    if (it->is_number_unsigned()) {
        auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(INT_MAX))
            return failf("\"{}\" is out of range", key);
        out = static_cast<int>(value);
        return {};
    }
    // After parsing, only negative integers reach this branch. The range check runs in 64 bits, so
    // -3000000000 is rejected. A float, even 100.0, falls through to the error below.
    if (it->is_number_integer()) {
        auto value = it->get<std::int64_t>();
        if (value < INT_MIN || value > INT_MAX) return failf("\"{}\" is out of range", key);
        out = static_cast<int>(value);
        return {};
    }
    return failf("\"{}\" is not a whole number", key);
}

Result<> read_bool(const json& object, const char* key, bool& out) {
    auto it = object.find(key);
    if (it == object.end()) return {};
    if (!it->is_boolean()) return failf("\"{}\" is not true or false", key);
    out = it->get<bool>();
    return {};
}

Result<WindowState> from_json(const std::string& label, const json& j) {
    if (!j.is_object()) return failf("the state of window {} is not an object", label);
    WindowState s;
    // The initializer list runs all eight reads before the loop examines any result. The first
    // failure in listed order names the key in the message.
    for (auto r : {read_int(j, "x", s.x), read_int(j, "y", s.y), read_int(j, "width", s.width),
                   read_int(j, "height", s.height), read_bool(j, "maximized", s.maximized),
                   read_bool(j, "visible", s.visible), read_bool(j, "decorated", s.decorated),
                   read_bool(j, "fullscreen", s.fullscreen)}) {
        if (!r) return failf("window {}: {}", label, r.error().text());
    }
    return s;
}

// The file's text; none when there is no such file.
Result<std::optional<std::string>> read_bounded(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // errno is read straight after open fails: ENOENT means no file, and any other error is
    // reported.
    if (!fd && errno == ENOENT) return std::nullopt;
    if (!fd) return fail(std::strerror(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return fail(std::strerror(EISDIR));
    // Sockets, FIFOs and devices are refused before any read; a directory gets its own errno text.
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    std::string text;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::strerror(errno));
        if (n == 0) return text;
        // The size is checked before appending, so text never exceeds the limit. A file of exactly
        // 1048576 bytes is accepted, and one byte more fails.
        if (text.size() + static_cast<size_t>(n) > static_cast<size_t>(kWindowStateFileLimit))
            return failf("larger than {} bytes", kWindowStateFileLimit);
        text.append(buffer, static_cast<size_t>(n));
    }
}

Result<> write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failf("write failed: {}", std::strerror(errno));
        done += static_cast<size_t>(n);
    }
    // The data must be on disk before save renames the file into place, or a crash could leave a
    // renamed but empty file.
    if (::fsync(fd) != 0) return failf("fsync failed: {}", std::strerror(errno));
    return {};
}

// Best effort: syncing the folder makes the rename durable, and a failure is ignored because the
// new file is already in place.
void sync_folder(const std::string& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

}  // namespace

std::string window_state_path(const std::string& folder) {
    return (std::filesystem::path(folder) / kWindowStateFileName).string();
}

Result<WindowStates> parse_window_states(const std::string& text) {
    // Read through a string_view, as every JSON text of the program is: one parser in the binary.
    json doc = json::parse(std::string_view(text), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return fail("not JSON");
    if (!doc.is_object()) return fail("the top level is not an object");
    WindowStates states;
    // One bad window makes the whole text an error, and entries parsed before it are dropped with
    // it.
    for (const auto& [label, state] : doc.items()) {
        auto one = from_json(label, state);
        if (!one) return fail(one.error());
        states[label] = *one;
    }
    return states;
}

WindowStates WindowStateFile::load(const std::string& path) {
    auto text = read_bounded(path);
    if (!text) {
        std::fprintf(stderr, "window state: could not read %s: %s\n", path.c_str(),
                     text.error().text().c_str());
        return {};
    }
    if (!*text) return {};
    auto states = parse_window_states(**text);
    if (!states) {
        std::fprintf(stderr, "window state: ignoring %s: %s\n", path.c_str(),
                     states.error().text().c_str());
        return {};
    }
    return std::move(*states);
}

Result<> WindowStateFile::save(const std::string& path, const WindowStates& states) {
    json doc = json::object();
    for (const auto& [label, state] : states) doc[label] = to_json(state);
    // error_handler_t::replace writes invalid UTF-8 in a label as U+FFFD instead of throwing. The
    // trailing newline ends the last line.
    const std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";

    const std::string folder = std::filesystem::path(path).parent_path().string();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return failf("could not create {}: {}", folder, ec.message());
    // mkostemp fills in the six X characters in place, so temp then holds the real name used by
    // rename and unlink. Staying in the same folder keeps the rename on one file system.
    std::string temp = path + ".XXXXXX";
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) return failf("could not create a file in {}: {}", folder, std::strerror(errno));
    auto written = write_all(fd.get(), text);
    // A close error is recorded only when writing succeeded, so the first error is the one
    // reported.
    if (fd.close() != 0 && written) written = failf("close failed: {}", std::strerror(errno));
    if (written && ::rename(temp.c_str(), path.c_str()) != 0)
        written = failf("could not replace {}: {}", path, std::strerror(errno));
    // On any failure the temporary file is removed and the file at path is left untouched.
    if (!written) {
        ::unlink(temp.c_str());
        return written;
    }
    sync_folder(folder);
    return {};
}

void follow(WindowState& kept, const WindowState& now) {
    const bool normal = now.visible && !now.maximized && !now.fullscreen;
    // Example: a maximised window observed at 1920x1080 keeps its earlier normal geometry and only
    // gains maximized = true. A visible normal window reporting a zero size is ignored the same
    // way.
    if (normal && now.width > 0 && now.height > 0) {
        kept.x = now.x;
        kept.y = now.y;
        kept.width = now.width;
        kept.height = now.height;
    }
    kept.maximized = now.maximized;
    kept.fullscreen = now.fullscreen;
    kept.visible = now.visible;
    kept.decorated = now.decorated;
}

WindowState clamp_to_area(WindowState state, const Area& area) {
    // A zero or negative work area, such as work_area_for returns when no monitor is found, leaves
    // the state untouched.
    if (area.width <= 0 || area.height <= 0) return state;
    if (state.width <= 0 || state.height <= 0) {
        state.width = 0;
        state.height = 0;
    } else {
        state.width = std::min(state.width, area.width);
        state.height = std::min(state.height, area.height);
    }
    // Computed wide: a saved place can be anywhere in the range of int.
    auto inside = [](int at, int extent, int start, int length) {
        // high is the last start that keeps the extent inside the area, and a zero extent counts
        // as 1. Example: with area x 0 and width 1920, a window 800 wide at x 1500 gets high 1120,
        // so x becomes 1120; a saved x of INT_MIN becomes 0. Width was clamped first, so high is
        // never below low.
        const long long low = start;
        const long long high = static_cast<long long>(start) + length - std::max(extent, 1);
        return static_cast<int>(std::clamp(static_cast<long long>(at), low, high));
    };
    state.x = inside(state.x, state.width, area.x, area.width);
    state.y = inside(state.y, state.height, area.y, area.height);
    return state;
}

}  // namespace shell::services
