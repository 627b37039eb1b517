// Restart: start the program file again with the same arguments, then end this process. The
// services' exit work runs first, which among other things gives up the single-instance name so
// the new process comes up as the one instance.

#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "shell/app/app.hpp"
#include "shell/app/app_inner.hpp"

extern char** environ;

namespace shell {
namespace {

std::string program_file() {
    // Running from an AppImage, the file to start again is the AppImage (which an update may
    // have replaced), not the mounted executable inside it.
    if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage) return appimage;
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

}  // namespace

Result<> App::restart() const {
    std::string file = program_file();
    // Checked before anything is given up: a failed restart must leave the program running.
    if (file.empty() || access(file.c_str(), X_OK) != 0)
        return failf("cannot restart {}: {}", file, std::strerror(file.empty() ? ENOENT : errno));
    cleanup_before_exit();
    std::vector<std::string> args = inner_->argv;
    if (args.empty()) args.push_back(file);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) std::fprintf(stderr, "could not restart %s: %s\n", file.c_str(), std::strerror(rc));
    std::fflush(nullptr);
    _exit(0);
}

}  // namespace shell
