#pragma once
// Ends a transfer that takes too long, by cancelling it: when its whole-request deadline
// passes, or when a window of `stall_timeout` goes by in which fewer than `progress_bytes`
// arrived. Its timer runs on the given main context, the one the transfer's calls run on.

#include <gio/gio.h>

#include <chrono>
#include <cstddef>

namespace shell::updater {

struct TransferLimits {
    std::chrono::milliseconds deadline{0};       // for the whole transfer; 0: none
    std::chrono::milliseconds stall_timeout{0};  // 0: none
    std::size_t progress_bytes = 1;              // what counts as progress within one window
};

enum class Tripped { no, deadline, stall };

class TransferWatchdog {
  public:
    // Both clocks start now.
    TransferWatchdog(GMainContext* context, TransferLimits limits, GCancellable* cancellable);
    ~TransferWatchdog();
    TransferWatchdog(const TransferWatchdog&) = delete;
    TransferWatchdog& operator=(const TransferWatchdog&) = delete;

    // Counts toward the current window; a window that reaches progress_bytes starts a new one.
    void received(std::size_t bytes);
    Tripped tripped() const { return tripped_; }

  private:
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer) noexcept;
    void fire();
    void schedule();

    TransferLimits limits_;
    GCancellable* cancellable_;
    GSource* source_;
    gint64 deadline_at_ = -1;  // monotonic microseconds; -1: none
    gint64 window_end_ = -1;
    std::size_t window_bytes_ = 0;
    Tripped tripped_ = Tripped::no;
};

}  // namespace shell::updater
