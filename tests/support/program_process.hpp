#pragma once
// The real program as a child process: started with a chosen environment, its standard output
// and standard error collected line by line, stopped and reaped by its PID.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/support/error.hpp"

namespace vexa::testing {

// Path of an executable built into the top of the build folder ("vexa-loopback", ...).
inline std::filesystem::path built_program(std::string_view name) {
    return std::filesystem::path(VEXA_BINARY_DIR) / name;
}

struct ExitStatus {
    bool exited = false;  // ended through exit(); code is valid
    int code = 0;
    bool signaled = false;  // ended by a signal; signal is valid
    int signal = 0;
};

enum class Stream { Stdout, Stderr };

struct OutputLine {
    Stream stream;
    std::string text;  // without the line end
};

class ProgramProcess {
  public:
    using LinePredicate = std::function<bool(const std::string&)>;

    // Starts path with args (argv[0] is the path itself), exactly the environment env
    // ("NAME=value" entries) and the working folder cwd (the current one when empty). Standard
    // input is /dev/null.
    static shell::Result<std::unique_ptr<ProgramProcess>> start(
        const std::filesystem::path& path, const std::vector<std::string>& args,
        const std::vector<std::string>& env, const std::filesystem::path& cwd = {});

    ~ProgramProcess();  // stops the child if it still runs
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Waits until a line of the stream contains text, or matches pred; lines that arrived
    // before the call count too.
    bool wait_for_line(std::string_view text, std::chrono::milliseconds deadline,
                       Stream stream = Stream::Stderr);
    bool wait_for_line(const LinePredicate& pred, std::chrono::milliseconds deadline,
                       Stream stream = Stream::Stderr);

    // Waits until both streams are at their end, so every line the child wrote is in.
    bool wait_for_eof(std::chrono::milliseconds deadline);

    std::vector<std::string> lines(Stream stream = Stream::Stderr) const;
    std::vector<OutputLine> output() const;  // both streams, in arrival order
    std::string output_text() const;         // for failure messages

    // The exit status once the child has ended (reaping it), or nothing at the deadline.
    std::optional<ExitStatus> wait_exit(std::chrono::milliseconds deadline);
    bool running();

    // SIGTERM, then SIGKILL when it has not ended within grace; reaps. Returns the status.
    ExitStatus stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

  private:
    ProgramProcess(pid_t pid, int out_fd, int err_fd, int wake_fd, int wake_write_fd,
                   std::string name);
    void read_loop();
    void take_bytes(Stream stream, std::string& pending, std::string_view bytes);
    void finish_line(Stream stream, std::string text);
    std::optional<ExitStatus> try_reap();

    pid_t pid_;
    int out_fd_, err_fd_, wake_fd_, wake_write_fd_;
    std::string name_;
    bool echo_;
    std::optional<ExitStatus> status_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<OutputLine> output_;
    bool eof_ = false;
    std::thread reader_;
};

}  // namespace vexa::testing
