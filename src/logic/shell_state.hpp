#pragma once
// The three values the shell's state registry keeps for the whole run. Each names itself the
// way the registry's stop message writes the type.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/support/url.hpp"
#include "src/logic/tray_labels.hpp"

namespace vexa {

struct AppUrl {
    static constexpr std::string_view kStateName = "vexa_desktop_lib::AppUrl";

    shell::url::Url url;  // read-only once registered
};

struct Updates {
    static constexpr std::string_view kStateName = "vexa_desktop_lib::Updates";

    std::mutex lock;  // guards pending_version alone
    std::optional<std::string> pending_version;
    std::atomic<bool> checking{false};
    std::atomic<bool> report_next{false};

    std::optional<std::string> pending() {
        std::lock_guard guard(lock);
        return pending_version;
    }

    void set_pending(std::string version) {
        std::lock_guard guard(lock);
        pending_version = std::move(version);
    }
};

struct TrayState {
    static constexpr std::string_view kStateName = "vexa_desktop_lib::TrayState";

    std::mutex lock;  // guards labels alone
    TrayLabels labels = default_tray_labels();
    std::atomic<bool> decisions{false};

    TrayLabels current_labels() {
        std::lock_guard guard(lock);
        return labels;
    }
};

}  // namespace vexa
