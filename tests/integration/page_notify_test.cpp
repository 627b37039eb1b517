// The page's "notify" command through the real program, against our notification server: what
// the server is asked to show, where a tap on it leads, the focus gate and the argument errors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/page_calls.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/x11_window.hpp"

namespace vexa::testing {
namespace {

using namespace std::chrono_literals;

// X's "None" focus: no window has the input focus, so the program's window is not active.
constexpr X11WindowId kNoFocus = 0;

std::string repeat(const std::string& unit, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += unit;
    return out;
}

std::string notify_call(const std::string& title, const std::string& body,
                        const std::string& path_js = "undefined") {
    return "window.vexaDesktop.notify(" + title + ", " + body + ", " + path_js + ")";
}

// Gives the program's window the input focus or takes it away, and waits until the page sees
// it: the page's focus follows the toolkit's, which the command's focus query reads.
bool set_window_focus(DrivenSession& driven, X11Session& x, X11WindowId window, bool focused) {
    if (!x.focus(focused ? window : kNoFocus)) return false;
    const std::string want = focused ? "true" : "false";
    return wait_until(
        [&] {
            auto seen = driven.call("document.hasFocus()");
            return seen.ok && seen.value.dump() == want;
        },
        10s);
}

class PageNotifyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto started =
            start_driven_session({}, {std::string(fixture_app_path), "/company-platform/chat"});
        ASSERT_TRUE(started) << started.error().text();
        driven_ = std::move(*started);
        auto x = X11Session::open();
        ASSERT_TRUE(x) << x.error().text();
        x_ = std::move(*x);
        auto window = x_->wait_for_window("vexa", 10s);
        ASSERT_TRUE(window) << "no window titled vexa";
        window_ = *window;
        // Start from a window that is not the active one, whatever the program did at start.
        ASSERT_TRUE(set_focus(false));
    }

    NotificationServer& server() { return *driven_.session->notifications(); }

    bool set_focus(bool focused) { return set_window_focus(driven_, *x_, window_, focused); }

    // The notification that the server received after the first `before` ones.
    std::optional<ReceivedNotification> shown_after(size_t before) {
        if (!server().wait_for_notifications(before + 1, 10s)) return std::nullopt;
        return server().notifications()[before];
    }

    DrivenSession driven_;
    std::unique_ptr<X11Session> x_;
    X11WindowId window_ = 0;
};

TEST_F(PageNotifyTest, TitleAndBodyAsTheServerShowsThem) {
    struct Case {
        std::string title_js, body_js, summary, body;
    };
    const std::vector<Case> cases = {
        {"'a'.repeat(301)", "'b'", std::string(300, 'a'), "b"},
        {"'\\u{1F600}'.repeat(300)", "'four bytes each'", repeat("\U0001F600", 300),
         "four bytes each"},
        {"'x'.repeat(299) + '\\u{1F600}\\u{1F600}'", "'c'.repeat(301)",
         std::string(299, 'x') + "\U0001F600", std::string(300, 'c')},
        {"'no body'", "''", "no body", ""},
        {"''", "'empty title'", "", "empty title"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title_js);
        const size_t before = server().notifications().size();
        auto outcome = driven_.call(notify_call(c.title_js, c.body_js));
        EXPECT_TRUE(outcome.ok && outcome.value.is_null()) << outcome.describe();
        auto shown = shown_after(before);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->summary, c.summary);
        EXPECT_EQ(shown->body, c.body);
        EXPECT_EQ(server().notifications().size(), before + 1);
    }
}

TEST_F(PageNotifyTest, ArgumentErrorsReachThePageAndShowNothing) {
    struct Case {
        std::string call, error;
    };
    const std::string invoke = "window.__SHELL_INVOKE__.invoke";
    const std::vector<Case> cases = {
        {invoke + "('notify', {body: ''})",
         "invalid args `title` for command `notify`: command notify missing required key title"},
        {invoke + "('notify', {title: 42, body: ''})",
         "invalid args `title` for command `notify`: invalid type: integer `42`, expected a "
         "string"},
        {invoke + "('notify', {title: 't'})",
         "invalid args `body` for command `notify`: command notify missing required key body"},
        {invoke + "('notify', {title: 't', body: null})",
         "invalid args `body` for command `notify`: invalid type: null, expected a string"},
        {invoke + "('notify', {title: 't', body: '', path: 7})",
         "invalid args `path` for command `notify`: invalid type: integer `7`, expected a string"},
    };
    const size_t before = server().notifications().size();
    for (const auto& c : cases) {
        auto outcome = driven_.call(c.call);
        EXPECT_FALSE(outcome.ok) << c.call << ": " << outcome.describe();
        EXPECT_EQ(outcome.value, c.error) << c.call;
        EXPECT_EQ(outcome.type, "string") << c.call;
    }
    // The refused calls showed nothing: the next notification is the first one after them.
    auto after = driven_.call(notify_call("'after the errors'", "''", "null"));
    EXPECT_TRUE(after.ok && after.value.is_null()) << after.describe();
    auto shown = shown_after(before);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->summary, "after the errors");
}

TEST_F(PageNotifyTest, NothingIsShownWhileTheWindowIsActive) {
    ASSERT_TRUE(set_focus(true)) << "the page never saw the window focused";
    const size_t before = server().notifications().size();
    auto hidden = driven_.call(notify_call("'while active'", "'x'", "'/company-platform/chat'"));
    EXPECT_TRUE(hidden.ok && hidden.value.is_null()) << hidden.describe();

    ASSERT_TRUE(set_focus(false)) << "the page never saw the window lose the focus";
    auto shown_call = driven_.call(notify_call("'after focus left'", "'y'"));
    EXPECT_TRUE(shown_call.ok && shown_call.value.is_null()) << shown_call.describe();
    auto shown = shown_after(before);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->summary, "after focus left");
    for (const auto& n : server().notifications()) EXPECT_NE(n.summary, "while active");
}

TEST_F(PageNotifyTest, ATapFollowsOnlyAPathThatPassed) {
    struct Shown {
        std::string title, path_js;
        uint32_t id = 0;
    };
    std::vector<Shown> taps = {
        {"no path", "null"},
        {"refused path", "'//evil.example/x'"},
        {"in-app path", "'/company-platform/chat?from=tap'"},
    };
    for (auto& t : taps) {
        const size_t before = server().notifications().size();
        auto outcome = driven_.call(notify_call(PageCalls::js(t.title), "''", t.path_js));
        EXPECT_TRUE(outcome.ok && outcome.value.is_null()) << t.title << ": " << outcome.describe();
        auto shown = shown_after(before);
        ASSERT_TRUE(shown) << t.title;
        EXPECT_EQ(shown->summary, t.title);
        t.id = shown->id;
    }
    auto& app = driven_.session->app();
    app.clear_logs();
    // The taps are handled in the order the server sent them, so a load caused by the first two
    // would come before the third one's.
    for (const auto& t : taps) server().emit_action_invoked(t.id, "default");
    auto load = app.wait_for_request(
        [](const RequestRecord& r) {
            return r.method == "GET" && r.path != PageCalls::poll_path &&
                   r.path.starts_with(fixture_app_path);
        },
        20s);
    ASSERT_TRUE(load) << driven_.session->program().output_text();
    EXPECT_EQ(load->path, "/company-platform/chat");
    EXPECT_EQ(load->query, "from=tap");
    EXPECT_TRUE(driven_.page->wait_ready(20s));
}

TEST(PageNotifyWithoutServerTest, TheServiceErrorReachesThePage) {
    SessionOptions options;
    options.notification_server = false;
    auto driven = start_driven_session(options);
    ASSERT_TRUE(driven) << driven.error().text();
    auto x = X11Session::open();
    ASSERT_TRUE(x) << x.error().text();
    auto window = (*x)->wait_for_window("vexa", 10s);
    ASSERT_TRUE(window);
    // An active window would let no notification through at all.
    ASSERT_TRUE(set_window_focus(*driven, **x, *window, false));
    auto outcome = driven->call(notify_call("'nobody listens'", "'x'"));
    EXPECT_FALSE(outcome.ok) << outcome.describe();
    ASSERT_EQ(outcome.type, "string") << outcome.describe();
    EXPECT_TRUE(outcome.value.get<std::string>().starts_with("could not show the notification: "))
        << outcome.describe();
    // The page goes on.
    EXPECT_TRUE(driven->call("window.vexaDesktop.updateReady()").ok);
}

TEST(PageNotifyHeldServerTest, AHungServerHoldsUpOnlyTheNotification) {
    SessionOptions options;
    options.launcher_listener = true;
    auto driven = start_driven_session(options);
    ASSERT_TRUE(driven) << driven.error().text();
    auto x = X11Session::open();
    ASSERT_TRUE(x) << x.error().text();
    auto window = (*x)->wait_for_window("vexa", 10s);
    ASSERT_TRUE(window);
    ASSERT_TRUE(set_window_focus(*driven, **x, *window, false));
    auto menu = driven->session->tray_menu();
    ASSERT_TRUE(menu) << menu.error().text();
    NotificationServer& server = *driven->session->notifications();
    LauncherListener& launcher = *driven->session->launcher();
    const size_t badges_before = launcher.updates().size();

    // Longer than the program gives the server, so only the program's own limit can end it.
    server.hold_calls(10s);
    const size_t asked_before = server.calls("GetCapabilities") + server.calls("Notify");
    auto started = driven->call(
        "window.heldOutcome = null;"
        "window.held = window.vexaDesktop.notify('held', 'by a hung server').then("
        "  (v) => { window.heldOutcome = {ok: true}; return v; },"
        "  (e) => { window.heldOutcome = {ok: false}; throw e; });"
        "'started'");
    ASSERT_TRUE(started.ok) << started.describe();
    ASSERT_TRUE(wait_until(
        [&] { return server.calls("GetCapabilities") + server.calls("Notify") > asked_before; },
        10s))
        << "the notification never reached the server";

    // Meanwhile the page's other calls and the tray are answered.
    auto badge = driven->call("window.vexaDesktop.setBadge(5)");
    EXPECT_TRUE(badge.ok && badge.value.is_null()) << badge.describe();
    EXPECT_TRUE(launcher.wait_for_updates(badges_before + 1, 10s));
    auto labels = driven->call("window.vexaDesktop.setTrayMenu({open: 'Open while held'}, false)");
    EXPECT_TRUE(labels.ok && labels.value.is_null()) << labels.describe();
    auto layout = (*menu)->wait_for_layout(
        [](const std::vector<DbusMenuEntry>& entries) {
            return !entries.empty() && entries.front().label == "Open while held";
        },
        deadline_in(10s));
    EXPECT_TRUE(layout) << layout.error().text();
    // All of that happened while the notification was still waiting for its server.
    auto pending = driven->call("window.heldOutcome === null");
    EXPECT_TRUE(pending.ok && pending.value == true) << pending.describe();

    // It ends when the program's limit does, with the service's error.
    auto outcome = driven->call("window.held");
    EXPECT_FALSE(outcome.ok) << outcome.describe();
    EXPECT_EQ(outcome.value, "could not show the notification: Timeout was reached")
        << outcome.describe();
    auto after = driven->call("window.vexaDesktop.updateReady()");
    EXPECT_TRUE(after.ok) << after.describe();
}

}  // namespace
}  // namespace vexa::testing
