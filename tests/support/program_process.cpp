/*
 * Spawns a program with posix_spawn and collects what it writes, line by line, on a reader thread.
 * start makes three close-on-exec pipes (output, error and a wake pipe), spawns, and hands the
 * read ends to the object, whose constructor starts read_loop. read_loop passes bytes through
 * take_bytes to finish_line, which appends to output_ under mutex_ and notifies changed_. The wait
 * and listing methods read that same vector under the same lock. The exit status is reaped lazily
 * through try_reap and cached in status_.
 */
#include "tests/support/program_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/wait.hpp"

namespace vexa::testing {

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
};

// The descriptor is reset to -1 after closing, so a second call does nothing and read_loop's loop
// condition sees that stream as finished.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

shell::Result<Pipe> make_pipe() {
    int fds[2];
    // Close-on-exec, so no other child started meanwhile keeps an end open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return shell::failf("pipe2: {}", std::strerror(errno));
    return Pipe{fds[0], fds[1]};
}

// Owns the spawn attribute objects for the duration of one spawn.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

std::vector<char*> c_strings(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// A status that is neither an exit nor a signal leaves both flags false.
ExitStatus decode(int status) {
    ExitStatus out;
    if (WIFEXITED(status)) {
        out.exited = true;
        out.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        out.signaled = true;
        out.signal = WTERMSIG(status);
    }
    return out;
}

}  // namespace

shell::Result<std::unique_ptr<ProgramProcess>> ProgramProcess::start(
    const std::filesystem::path& path, const std::vector<std::string>& args,
    const std::vector<std::string>& env, const std::filesystem::path& cwd) {
    auto out = make_pipe();
    if (!out) return shell::fail(out.error());
    auto err = make_pipe();
    if (!err) return shell::fail(err.error());
    auto wake = make_pipe();
    if (!wake) return shell::fail(wake.error());

    SpawnSetup setup;
    // Standard input is /dev/null, so a child that reads it gets end of file instead of sharing
    // the test runner's input.
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out->write, 1);
    posix_spawn_file_actions_adddup2(&setup.actions, err->write, 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, cwd.c_str());
    // The child starts with no blocked and no ignored signals, whatever the test runner set.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argv_strings{path.string()};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    auto argv = c_strings(argv_strings);
    auto envp = c_strings(env);

    pid_t pid = -1;
    int rc =
        ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
    ::close(out->write);
    ::close(err->write);
    // The parent's write ends are closed above whether or not the spawn worked. Only the child's
    // copies then hold the pipes open, so the reader sees end of file once they are closed.
    if (rc != 0) {
        ::close(out->read);
        ::close(err->read);
        ::close(wake->read);
        ::close(wake->write);
        return shell::failf("cannot start {}: {}", path.string(), std::strerror(rc));
    }
    // new is used because the constructor is private, which make_unique cannot reach.
    return std::unique_ptr<ProgramProcess>(new ProgramProcess(
        pid, out->read, err->read, wake->read, wake->write, path.filename().string()));
}

ProgramProcess::ProgramProcess(pid_t pid, int out_fd, int err_fd, int wake_fd, int wake_write_fd,
                               std::string name)
    : pid_(pid),
      out_fd_(out_fd),
      err_fd_(err_fd),
      wake_fd_(wake_fd),
      wake_write_fd_(wake_write_fd),
      name_(std::move(name)),
      echo_(std::getenv("VEXA_TEST_ECHO") != nullptr) {
    // The thread starts last, once every descriptor field is set, because read_loop uses them at
    // once.
    reader_ = std::thread([this] { read_loop(); });
}

ProgramProcess::~ProgramProcess() {
    // If no status is known yet, the child is stopped and reaped before the reader is woken.
    if (!status_) stop();
    // Helper processes of the program may still hold the pipes open; the reader stops anyway.
    char byte = 0;
    [[maybe_unused]] auto n = ::write(wake_write_fd_, &byte, 1);
    if (reader_.joinable()) reader_.join();
    close_fd(wake_fd_);
    close_fd(wake_write_fd_);
}

void ProgramProcess::read_loop() {
    std::string pending_out, pending_err;
    char buf[4096];
    // Runs until both streams reach end of file or the wake pipe becomes readable. A closed
    // stream's descriptor is -1, and poll ignores negative descriptors.
    while (out_fd_ >= 0 || err_fd_ >= 0) {
        pollfd fds[3] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A wake byte ends the loop at once, even with data still in the pipes; the destructor
        // relies on this.
        if (fds[2].revents) break;
        for (int i = 0; i < 2; ++i) {
            if (!fds[i].revents) continue;
            int& fd = i == 0 ? out_fd_ : err_fd_;
            ssize_t n = ::read(fd, buf, sizeof buf);
            // Interrupted reads are retried at the next poll.
            if (n < 0 && errno == EINTR) continue;
            // A return of 0 is end of file; other read errors close the stream the same way.
            if (n <= 0) {
                close_fd(fd);
                continue;
            }
            take_bytes(i == 0 ? Stream::Stdout : Stream::Stderr, i == 0 ? pending_out : pending_err,
                       std::string_view(buf, size_t(n)));
        }
    }
    close_fd(out_fd_);
    close_fd(err_fd_);
    // A last line without a trailing newline still counts as a line.
    if (!pending_out.empty()) finish_line(Stream::Stdout, std::move(pending_out));
    if (!pending_err.empty()) finish_line(Stream::Stderr, std::move(pending_err));
    {
        std::lock_guard lock(mutex_);
        // eof_ is set only after every line has been added, so wait_for_eof returning true means
        // output_ is complete.
        eof_ = true;
    }
    changed_.notify_all();
}

bool ProgramProcess::wait_for_eof(std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [this] { return eof_; });
}

// Example: pending "ab" plus bytes "c\nde\n" gives "abc\nde\n". That finishes "abc" (start 4) and
// "de" (start 7), and erasing 7 characters leaves pending empty. Bytes "c\nd" would instead leave
// "d".
void ProgramProcess::take_bytes(Stream stream, std::string& pending, std::string_view bytes) {
    pending.append(bytes);
    size_t start = 0;
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
        finish_line(stream, pending.substr(start, nl - start));
    pending.erase(0, start);
}

void ProgramProcess::finish_line(Stream stream, std::string text) {
    // echo_ is read from VEXA_TEST_ECHO once, at construction.
    if (echo_)
        std::fprintf(stderr, "[%s %d %s] %s\n", name_.c_str(), int(pid_),
                     stream == Stream::Stderr ? "err" : "out", text.c_str());
    {
        std::lock_guard lock(mutex_);
        output_.push_back({stream, std::move(text)});
    }
    changed_.notify_all();
}

bool ProgramProcess::wait_for_line(std::string_view text, std::chrono::milliseconds deadline,
                                   Stream stream) {
    return wait_for_line(
        [text](const std::string& line) { return line.find(text) != std::string::npos; }, deadline,
        stream);
}

bool ProgramProcess::wait_for_line(const LinePredicate& pred, std::chrono::milliseconds deadline,
                                   Stream stream) {
    std::unique_lock lock(mutex_);
    // seen survives the predicate's repeated calls across wakeups, so each line is tested once per
    // call. Because it starts at 0, lines from before the call count too.
    size_t seen = 0;
    auto found = [&] {
        for (; seen < output_.size(); ++seen)
            if (output_[seen].stream == stream && pred(output_[seen].text)) return true;
        return false;
    };
    return changed_.wait_for(lock, deadline, found);
}

std::vector<std::string> ProgramProcess::lines(Stream stream) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& line : output_)
        if (line.stream == stream) out.push_back(line.text);
    return out;
}

std::vector<OutputLine> ProgramProcess::output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

std::string ProgramProcess::output_text() const {
    std::string out;
    for (const auto& line : output())
        out += (line.stream == Stream::Stderr ? "err| " : "out| ") + line.text + "\n";
    return out;
}

// A reaped PID can be reused, so after the first success the cached status is returned without
// calling waitpid again.
std::optional<ExitStatus> ProgramProcess::try_reap() {
    if (status_) return status_;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = decode(status);
    } else if (r < 0 && errno == ECHILD) {
        // Reaped elsewhere: it has ended, but how is unknown.
        status_ = ExitStatus{false, -1, false, 0};
    }
    return status_;
}

std::optional<ExitStatus> ProgramProcess::wait_exit(std::chrono::milliseconds deadline) {
    // A timeout leaves status_ empty, so nothing is returned.
    wait_until([this] { return try_reap().has_value(); }, deadline);
    return status_;
}

bool ProgramProcess::running() {
    return !try_reap();
}

ExitStatus ProgramProcess::stop(std::chrono::milliseconds grace) {
    // SIGTERM is followed by up to grace, and SIGKILL by up to 30 seconds. If both pass, a default
    // ExitStatus with both flags false is returned and status_ stays empty.
    if (try_reap()) return *status_;
    ::kill(pid_, SIGTERM);
    if (wait_exit(grace)) return *status_;
    ::kill(pid_, SIGKILL);
    if (wait_exit(std::chrono::seconds(30))) return *status_;
    return ExitStatus{};
}

}  // namespace vexa::testing
