#include "src/logic/update_check.hpp"

#include <fmt/format.h>

#include "src/logic/update_events.hpp"

namespace vexa {
namespace {

enum class Reporting { Silent, ToPage };

// True when a version already waits: no check may reach the feed again.
bool stop_at_pending_gate(UpdateEnvironment& env, Updates& updates, CheckMode mode) {
    std::lock_guard guard(updates.lock);
    if (!updates.pending_version) return false;
    // Posted under the lock so an install cannot slip between the test and the event.
    if (mode == CheckMode::Interactive)
        env.dispatch_page_event(kUpdateReadyEvent, nlohmann::json(*updates.pending_version));
    return true;
}

Reporting reporting_for(Updates& updates, CheckMode mode) {
    if (mode == CheckMode::Interactive) return Reporting::ToPage;
    // A user asked while this check ran: it answers for them.
    return updates.report_next.exchange(false) ? Reporting::ToPage : Reporting::Silent;
}

void on_installed(UpdateEnvironment& env, Updates& updates, const std::string& version,
                  Reporting reporting) {
    updates.set_pending(version);
    env.refresh_tray_menu();  // after the store: the menu builder reads it under the lock
    env.dispatch_page_event(kUpdateReadyEvent, nlohmann::json(version));
    if (reporting == Reporting::ToPage) return;
    auto shown = env.show_notification(fmt::format("vexa {} is ready", version),
                                       "Restart vexa to finish updating.");
    if (!shown)
        env.log_line(fmt::format("could not show update notification: {}", shown.error().text()));
}

void act_on_result(UpdateEnvironment& env, Updates& updates, const UpdateRoadResult& result,
                   Reporting reporting) {
    switch (result.kind) {
        case UpdateRoadResult::Kind::Error:
            env.log_line(fmt::format("update check failed: {}", result.text));
            if (reporting == Reporting::ToPage) env.report_update_status("error");
            return;
        case UpdateRoadResult::Kind::NoUpdate:
            if (reporting == Reporting::ToPage) env.report_update_status("up-to-date");
            return;
        case UpdateRoadResult::Kind::Installed:
            on_installed(env, updates, result.text, reporting);
            return;
    }
}

}  // namespace

void check_for_updates(UpdateEnvironment& env, Updates& updates, CheckMode mode) {
    if (mode == CheckMode::Interactive) {
        env.bring_main_window_forward();
        env.report_update_status("checking");
    }
    if (stop_at_pending_gate(env, updates, mode)) return;
    // Single flight: one check on the road at a time, however it came in.
    if (updates.checking.exchange(true)) {
        if (mode == CheckMode::Interactive) updates.report_next.exchange(true);
        return;
    }
    const UpdateRoadResult result = env.fetch_and_install_update();
    updates.checking.store(false);
    act_on_result(env, updates, result, reporting_for(updates, mode));
}

void run_update_loop(UpdateEnvironment& env, Updates& updates,
                     const std::function<void(std::chrono::seconds)>& sleep,
                     std::optional<int> max_checks) {
    sleep(FIRST_CHECK_DELAY);
    for (int done = 0;;) {
        check_for_updates(env, updates, CheckMode::Background);
        if (max_checks && ++done >= *max_checks) return;
        // The interval runs from the end of one check to the start of the next.
        sleep(CHECK_INTERVAL);
    }
}

}  // namespace vexa
