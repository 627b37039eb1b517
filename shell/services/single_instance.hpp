#pragma once
// One running instance per identifier on the session bus. The first process owns a bus name and
// hears later launches; a later process hands its arguments and working directory to the first
// one and is told to end.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/core/gobject_ptr.hpp"
#include "shell/support/error.hpp"

namespace shell::services {

class ContextThread;

struct SecondLaunch {
    std::vector<std::string> args;  // the program path first
    std::string cwd;
};

enum class InstanceRole { Primary, Forwarded };

class SingleInstance {
  public:
    using Callback = std::function<void(SecondLaunch)>;

    // Primary: this process is the one instance; on_second_launch runs on the "single-instance"
    // thread for every later launch. Forwarded: argv and cwd went to the running instance and the
    // caller should exit with code 0. Without a session bus the process is Primary and alone.
    static Result<std::unique_ptr<SingleInstance>> start(std::string identifier,
                                                         std::vector<std::string> argv,
                                                         std::string cwd, Callback on_second_launch,
                                                         InstanceRole& role);

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

    // Gives up the bus name before returning, so a process started next becomes the instance.
    void release();
    // Takes the bus name back after release(); fails when another process has it by now.
    Result<> reclaim();

    const std::string& bus_name() const { return bus_name_; }

  private:
    SingleInstance(std::string bus_name, Callback callback);

    Result<> export_object();
    Result<bool> request_name();  // true when this process now owns the name
    Result<> forward(const std::vector<std::string>& argv, const std::string& cwd);
    void unexport_object();

    static void on_method_call(GDBusConnection*, const char*, const char*, const char*,
                               const char* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer self) noexcept;

    std::string bus_name_;
    std::string object_path_;
    Callback callback_;
    GObjectPtr<GDBusConnection> connection_;
    std::unique_ptr<ContextThread> thread_;
    unsigned registration_ = 0;
    bool owns_name_ = false;
    bool released_ = false;
};

}  // namespace shell::services
