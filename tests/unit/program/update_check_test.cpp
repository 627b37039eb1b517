#include "src/logic/update_check.hpp"

#include <future>

#include <gtest/gtest.h>

namespace vexa {
namespace {

using Kind = UpdateRoadResult::Kind;

// Whether another thread finds the pending-version lock taken (the owner may not try_lock).
bool held_elsewhere(std::mutex& lock) {
    return std::async(std::launch::async,
                      [&] {
                          if (!lock.try_lock()) return true;
                          lock.unlock();
                          return false;
                      })
        .get();
}

// Records every request as one line, in order.
class FakeEnvironment : public UpdateEnvironment {
  public:
    explicit FakeEnvironment(Updates& updates) : updates_(updates) {}

    std::vector<std::string> log;
    UpdateRoadResult road{Kind::NoUpdate, ""};
    shell::Result<> notification{};
    std::function<void()> during_road;  // what else happens while the road runs

    void bring_main_window_forward() override { log.push_back("raise"); }
    void report_update_status(std::string_view status) override {
        log.push_back("status " + std::string(status));
    }
    void dispatch_page_event(std::string_view name, nlohmann::json detail) override {
        log.push_back("event " + std::string(name) + " " + detail.dump() +
                      (held_elsewhere(updates_.lock) ? " locked" : " unlocked"));
    }
    void refresh_tray_menu() override {
        if (held_elsewhere(updates_.lock)) {
            log.push_back("refresh while locked");
            return;
        }
        log.push_back("refresh pending=" + updates_.pending().value_or("none"));
    }
    shell::Result<> show_notification(std::string title, std::string body) override {
        log.push_back("notify " + title + "|" + body);
        return notification;
    }
    UpdateRoadResult fetch_and_install_update() override {
        log.push_back(updates_.checking.load() ? "road checking" : "road not checking");
        if (during_road) during_road();
        return road;
    }
    void log_line(std::string line) override { log.push_back("line " + line); }

  private:
    Updates& updates_;
};

using Log = std::vector<std::string>;

TEST(UpdateCheck, PendingGate) {
    struct Case {
        const char* name;
        CheckMode mode;
        Log log;
    };
    const Case cases[] = {
        {"background does nothing", CheckMode::Background, {}},
        {"interactive raises, says checking, sends ready under the lock",
         CheckMode::Interactive,
         {"raise", "status checking", "event vexa-desktop-update-ready \"0.2.0\" locked"}},
    };
    for (const auto& c : cases) {
        Updates updates;
        updates.set_pending("0.2.0");
        FakeEnvironment env(updates);
        check_for_updates(env, updates, c.mode);
        EXPECT_EQ(env.log, c.log) << c.name;
        EXPECT_FALSE(updates.checking.load()) << c.name;
        EXPECT_FALSE(updates.report_next.load()) << c.name;
    }
}

TEST(UpdateCheck, SingleFlight) {
    struct Case {
        const char* name;
        CheckMode mode;
        Log log;
        bool report_next;
    };
    const Case cases[] = {
        {"background while a check runs", CheckMode::Background, {}, false},
        {"interactive while a check runs",
         CheckMode::Interactive,
         {"raise", "status checking"},
         true},
    };
    for (const auto& c : cases) {
        Updates updates;
        updates.checking = true;
        FakeEnvironment env(updates);
        check_for_updates(env, updates, c.mode);
        EXPECT_EQ(env.log, c.log) << c.name;
        EXPECT_TRUE(updates.checking.load()) << c.name;  // still the running check's
        EXPECT_EQ(updates.report_next.load(), c.report_next) << c.name;
    }
}

TEST(UpdateCheck, Results) {
    const std::string ready = "event vexa-desktop-update-ready \"0.2.0\" unlocked";
    const std::string notify = "notify vexa 0.2.0 is ready|Restart vexa to finish updating.";
    const UpdateRoadResult error{Kind::Error, "boom"};
    const UpdateRoadResult none{Kind::NoUpdate, ""};
    const UpdateRoadResult installed{Kind::Installed, "0.2.0"};
    struct Case {
        const char* name;
        CheckMode mode;
        bool report_next_before;
        UpdateRoadResult road;
        shell::Result<> notification;
        Log log;
        bool report_next_after;
    };
    const Case cases[] = {
        {"background error: line only",
         CheckMode::Background,
         false,
         error,
         {},
         {"road checking", "line update check failed: boom"},
         false},
        {"interactive error: line and status",
         CheckMode::Interactive,
         false,
         error,
         {},
         {"raise", "status checking", "road checking", "line update check failed: boom",
          "status error"},
         false},
        {"reported background error",
         CheckMode::Background,
         true,
         error,
         {},
         {"road checking", "line update check failed: boom", "status error"},
         false},
        {"background no update: silence",
         CheckMode::Background,
         false,
         none,
         {},
         {"road checking"},
         false},
        {"interactive no update",
         CheckMode::Interactive,
         false,
         none,
         {},
         {"raise", "status checking", "road checking", "status up-to-date"},
         false},
        {"reported background no update",
         CheckMode::Background,
         true,
         none,
         {},
         {"road checking", "status up-to-date"},
         false},
        {"background install notifies",
         CheckMode::Background,
         false,
         installed,
         {},
         {"road checking", "refresh pending=0.2.0", ready, notify},
         false},
        {"interactive install does not notify",
         CheckMode::Interactive,
         false,
         installed,
         {},
         {"raise", "status checking", "road checking", "refresh pending=0.2.0", ready},
         false},
        {"reported background install does not notify",
         CheckMode::Background,
         true,
         installed,
         {},
         {"road checking", "refresh pending=0.2.0", ready},
         false},
        {"interactive leaves report_next set",
         CheckMode::Interactive,
         true,
         none,
         {},
         {"raise", "status checking", "road checking", "status up-to-date"},
         true},
        {"notification failure line",
         CheckMode::Background,
         false,
         installed,
         shell::fail("no server"),
         {"road checking", "refresh pending=0.2.0", ready, notify,
          "line could not show update notification: no server"},
         false},
    };
    for (const auto& c : cases) {
        Updates updates;
        updates.report_next = c.report_next_before;
        FakeEnvironment env(updates);
        env.road = c.road;
        env.notification = c.notification;
        check_for_updates(env, updates, c.mode);
        EXPECT_EQ(env.log, c.log) << c.name;
        EXPECT_FALSE(updates.checking.load()) << c.name;
        EXPECT_EQ(updates.report_next.load(), c.report_next_after) << c.name;
        const bool installs = c.road.kind == Kind::Installed;
        EXPECT_EQ(updates.pending(), installs ? std::optional<std::string>("0.2.0") : std::nullopt)
            << c.name;
    }
}

TEST(UpdateCheck, TrayRequestDuringABackgroundCheckIsAnsweredByIt) {
    Updates updates;
    FakeEnvironment env(updates);
    env.road = {Kind::Installed, "0.3.0"};
    env.during_road = [&] { check_for_updates(env, updates, CheckMode::Interactive); };
    check_for_updates(env, updates, CheckMode::Background);
    const Log expected = {"road checking", "raise", "status checking", "refresh pending=0.3.0",
                          "event vexa-desktop-update-ready \"0.3.0\" unlocked"};
    EXPECT_EQ(env.log, expected);
    EXPECT_FALSE(updates.report_next.load());
    // Once installed, later checks stop at the pending gate and never reach the road.
    env.log.clear();
    check_for_updates(env, updates, CheckMode::Background);
    EXPECT_TRUE(env.log.empty());
}

TEST(UpdateCheck, LoopSleepsFirstThenBetweenChecks) {
    Updates updates;
    FakeEnvironment env(updates);
    const auto sleep = [&](std::chrono::seconds s) {
        env.log.push_back("sleep " + std::to_string(s.count()));
    };
    run_update_loop(env, updates, sleep, 3);
    const Log expected = {"sleep 10",      "road checking", "sleep 21600",
                          "road checking", "sleep 21600",   "road checking"};
    EXPECT_EQ(env.log, expected);
}

}  // namespace
}  // namespace vexa
