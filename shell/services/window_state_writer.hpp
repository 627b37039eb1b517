#pragma once
// Writes the window-state file on a thread of its own, so that hiding a window never waits for
// the disk. One slot: a state handed in while an earlier one still waits replaces it, and the
// file always ends with the last state handed in.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/services/window_state.hpp"

namespace shell::services {

class WindowStateWriter {
  public:
    // Told the outcome of the write that took its state (or a later one that replaced it), on
    // the writer's thread.
    using Done = std::function<void(const Result<>&)>;

    explicit WindowStateWriter(std::string path);
    // Writes what still waits, then ends the thread.
    ~WindowStateWriter();
    WindowStateWriter(const WindowStateWriter&) = delete;
    WindowStateWriter& operator=(const WindowStateWriter&) = delete;

    // Never waits for the disk. A failed write is one line on standard error.
    void submit(WindowStates states, Done done = {});

    // Waits until every state handed in so far is written (or failed to be), at most `timeout`.
    // False when the time ran out first.
    bool flush(std::chrono::milliseconds timeout);

    const std::string& path() const { return path_; }

  private:
    void run();

    const std::string path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::optional<WindowStates> pending_;
    std::vector<Done> waiting_;
    std::uint64_t submitted_ = 0;
    std::uint64_t done_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace shell::services
