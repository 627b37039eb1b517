// Restart: start the program file again with this run's arguments, less the links it was
// started with, then end this process. The services' exit work runs first, which among other
// things gives up the single-instance name so the new process comes up as the one instance;
// when the new process cannot be started after all, the services take back what they gave up
// and this process goes on.

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "shell/app/app.hpp"
#include "shell/app/internal/app_inner.hpp"
#include "shell/app/internal/service_access.hpp"
#include "shell/tray/icon_folder.hpp"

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
    // Checked before anything is given up.
    if (file.empty() || access(file.c_str(), X_OK) != 0)
        return failf("cannot restart {}: {}", file, std::strerror(file.empty() ? ENOENT : errno));
    std::vector<std::string> args = restart_arguments(*this);
    if (args.empty()) args.push_back(file);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    for (auto& p : inner_->plugins) p->before_exit(*this);
    std::fflush(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        std::string text = fmt::format("could not restart {}: {}", file, std::strerror(rc));
        // In registration order, so the single-instance name comes back first.
        for (auto& p : inner_->plugins) {
            if (auto back = p->exit_cancelled(*this); !back) text += "; " + back.error().text();
        }
        return fail(text);
    }
    tray::remove_icon_folders();
    std::fflush(nullptr);
    _exit(0);
}

}  // namespace shell
