#pragma once
// One update check and the background schedule, over an environment that does the work
// (raise the window, talk to the page, rebuild the tray, notify, run the update road).

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/support/error.hpp"
#include "src/logic/shell_state.hpp"

namespace vexa {

struct UpdateRoadResult {
    enum class Kind { Error, NoUpdate, Installed };

    Kind kind;
    std::string text;  // the error text, or the installed version
};

class UpdateEnvironment {
  public:
    virtual ~UpdateEnvironment() = default;
    virtual void bring_main_window_forward() = 0;
    virtual void report_update_status(std::string_view status) = 0;
    // Only posts to the main thread: it is called with the pending-version lock held.
    virtual void dispatch_page_event(std::string_view name, nlohmann::json detail) = 0;
    virtual void refresh_tray_menu() = 0;
    virtual shell::Result<> show_notification(std::string title, std::string body) = 0;
    virtual UpdateRoadResult fetch_and_install_update() = 0;
    virtual void log_line(std::string line) = 0;
};

enum class CheckMode { Background, Interactive };

inline constexpr std::chrono::seconds FIRST_CHECK_DELAY{10};
inline constexpr std::chrono::seconds CHECK_INTERVAL{21600};

void check_for_updates(UpdateEnvironment& env, Updates& updates, CheckMode mode);

// Sleeps FIRST_CHECK_DELAY, then runs a background check and sleeps CHECK_INTERVAL, for
// ever; `max_checks` ends it after that many checks (for tests).
void run_update_loop(UpdateEnvironment& env, Updates& updates,
                     const std::function<void(std::chrono::seconds)>& sleep,
                     std::optional<int> max_checks = {});

}  // namespace vexa
