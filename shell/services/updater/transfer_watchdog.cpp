/*
 * Implements the watchdog as a custom GSource that is due only at its ready time. The constructor
 * turns each limit into an absolute monotonic end, and schedule() makes the earlier end the ready
 * time. Dispatch calls fire(), which either cancels the transfer and records why, or reschedules.
 * received() moves the stall window's end forward whenever enough bytes have accumulated.
 */
#include "shell/services/updater/transfer_watchdog.hpp"

#include <algorithm>

namespace shell::updater {
namespace {

// GSource must be the first member: g_source_new allocates this whole struct, and the GSource
// pointer it returns is cast to WatchdogSource and back.
struct WatchdogSource {
    GSource source;
    TransferWatchdog* watchdog;
};

gint64 microseconds(std::chrono::milliseconds d) {
    return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

}  // namespace

TransferWatchdog::TransferWatchdog(GMainContext* context, TransferLimits limits,
                                   GCancellable* cancellable)
    : limits_(limits), cancellable_(cancellable) {
    // No prepare or check: the source is due only when its ready time comes.
    static GSourceFuncs funcs = {nullptr, nullptr, &TransferWatchdog::dispatch,
                                 nullptr, nullptr, nullptr};
    source_ = g_source_new(&funcs, sizeof(WatchdogSource));
    reinterpret_cast<WatchdogSource*>(source_)->watchdog = this;
    const gint64 now = g_get_monotonic_time();
    if (limits_.deadline.count() > 0) deadline_at_ = now + microseconds(limits_.deadline);
    if (limits_.stall_timeout.count() > 0) window_end_ = now + microseconds(limits_.stall_timeout);
    schedule();
    g_source_attach(source_, context);
}

TransferWatchdog::~TransferWatchdog() {
    g_source_destroy(source_);
    g_source_unref(source_);
}

void TransferWatchdog::received(std::size_t bytes) {
    if (window_end_ < 0 || tripped_ != Tripped::no) return;
    window_bytes_ += bytes;
    // The max makes a progress_bytes of 0 act as 1. Example: with a threshold of 16384, chunks of
    // 10000 and 8000 reach 18000. The count then resets to 0, not 1616, and the window becomes now
    // plus stall_timeout.
    if (window_bytes_ < std::max<std::size_t>(limits_.progress_bytes, 1)) return;
    window_bytes_ = 0;
    window_end_ = g_get_monotonic_time() + microseconds(limits_.stall_timeout);
    schedule();
}

gboolean TransferWatchdog::dispatch(GSource* source, GSourceFunc, gpointer) noexcept {
    reinterpret_cast<WatchdogSource*>(source)->watchdog->fire();
    return G_SOURCE_CONTINUE;
}

void TransferWatchdog::fire() {
    const gint64 now = g_get_monotonic_time();
    // The deadline is tested first, so when both ends have passed, the recorded cause is deadline.
    if (deadline_at_ >= 0 && now >= deadline_at_) {
        tripped_ = Tripped::deadline;
    } else if (window_end_ >= 0 && now >= window_end_) {
        tripped_ = Tripped::stall;
    } else {
        schedule();  // woken early; wait for what is left
        return;
    }
    // A ready time of -1 keeps the source attached but never due again, so a tripped watchdog
    // cancels only once. received() also ignores bytes once tripped_ is set.
    g_source_set_ready_time(source_, -1);
    g_cancellable_cancel(cancellable_);
}

// The source is due at the earlier of the two ends (a ready time of -1 never comes).
void TransferWatchdog::schedule() {
    gint64 due = -1;
    for (gint64 end : {deadline_at_, window_end_}) {
        if (end >= 0 && (due < 0 || end < due)) due = end;
    }
    g_source_set_ready_time(source_, due);
}

}  // namespace shell::updater
