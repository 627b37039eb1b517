// The page bridge as the hosted page meets it in the real program: one frozen, hidden,
// unchangeable vexaDesktop on pages of the application origin, nothing in frames; and what its
// members make of the page's arguments, seen where the commands arrive (the dock's launcher
// entry, the desktop's notification server).

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/desktop_session.hpp"
#include "tests/support/x11_window.hpp"

namespace vexa::testing {
namespace {

using namespace std::chrono_literals;

// Defines settle(promise): resolves with {ok, value} or {ok: false, error}; and
// inactive(): resolves once the test has said go (by serving go_path) and the page has lost
// the focus, so that notifications are shown.
constexpr std::string_view settle_js = R"js(
async function settle(promise) {
  try { return {ok: true, value: await promise}; }
  catch (e) { return {ok: false, error: typeof e === "string" ? e : String(e)}; }
}
async function inactive() {
  report({kind: "waiting"});
  for (;;) {
    var go = await fetch("/__go", {cache: "no-store"}).then(function (r) { return r.ok; },
                                                            function () { return false; });
    if (go && !document.hasFocus()) return;
    await new Promise(function (done) { setTimeout(done, 50); });
  }
}
)js";
// Must match the path that inactive() fetches. The page polls it every 50 ms and only goes on once
// a fetch answers ok while the document has no focus.
constexpr std::string_view go_path = "/__go";

// Sets the app route before launching, with settle_js prepended so that settle() and inactive()
// exist for on_load. Failures are recorded with EXPECT and give nullptr, because ASSERT cannot
// return a value, so callers must ASSERT_TRUE the result.
std::unique_ptr<DesktopSession> start_with_page(const std::string& on_load,
                                                SessionOptions options = {},
                                                const std::string& body = "") {
    // The program must not start before the route below is set, or it would load the page before
    // the test's script is in place.
    options.start_program = false;
    auto started = DesktopSession::start(options);
    EXPECT_TRUE(started) << started.error().text();
    if (!started) return nullptr;
    auto session = std::move(*started);
    session->app().set_route(std::string(fixture_app_path),
                             Route{200, "text/html; charset=utf-8",
                                   fixture_page("bridge", std::string(settle_js) + on_load, body)});
    auto launched = session->launch();
    EXPECT_TRUE(launched) << launched.error().text();
    // A session that started but failed to launch is dropped here, so nullptr covers both
    // failures.
    return launched ? std::move(session) : nullptr;
}

// Gives the first report whose kind matches. A report without a kind compares as an empty string
// and is skipped.
std::optional<nlohmann::json> wait_for_kind(DesktopSession& session, const std::string& kind) {
    return session.app().wait_for_report(
        [&](const nlohmann::json& r) { return r.value("kind", "") == kind; },
        DesktopSession::kPageDeadline);
}

TEST(BridgeTest, OneFrozenHiddenObjectThatThePageCannotChange) {
    // Each change is tried first in sloppy code, where it must be dropped silently, then in strict
    // code, where it must throw. The page reports the state after each round.
    auto session = start_with_page(R"js(
var d = window.vexaDesktop;
var r = {kind: "object", type: typeof d, frozen: Object.isFrozen(d), members: Object.keys(d),
         version: d.version,
         inKeys: Object.keys(window).indexOf("vexaDesktop") !== -1,
         enumerable: Object.prototype.propertyIsEnumerable.call(window, "vexaDesktop"),
         inForIn: false};
for (var k in window) { if (k === "vexaDesktop") r.inForIn = true; }
var memberTypes = function () { return Object.keys(d).map(function (m) { return typeof d[m]; }); };
// Sloppy code: every change is dropped without a word.
window.vexaDesktop = 1;
delete window.vexaDesktop;
d.version = "9.9.9";
d.notify = null;
delete d.setBadge;
d.extra = 1;
r.sloppy = {same: window.vexaDesktop === d, version: d.version, types: memberTypes(),
            extra: "extra" in d};
// Strict code: every change throws a TypeError.
var attempt = function (fn) {
  try { fn(); return "no error"; }
  catch (e) { return e instanceof TypeError ? "TypeError" : String(e); }
};
r.strict = [
  attempt(function () { "use strict"; window.vexaDesktop = 1; }),
  attempt(function () { "use strict"; delete window.vexaDesktop; }),
  attempt(function () { "use strict"; d.version = "9.9.9"; }),
  attempt(function () { "use strict"; d.notify = null; }),
  attempt(function () { "use strict"; delete d.setBadge; }),
  attempt(function () { "use strict"; d.extra = 1; })
];
r.after = {same: window.vexaDesktop === d, version: d.version, types: memberTypes()};
report(r);
)js");
    ASSERT_TRUE(session);
    auto r = wait_for_kind(*session, "object");
    ASSERT_TRUE(r) << session->program().output_text();

    EXPECT_EQ(r->value("type", ""), "object");
    EXPECT_TRUE(r->value("frozen", false));
    // The version is checked here and again after both rounds of attempted overwrites.
    EXPECT_EQ(r->value("version", ""), "0.1.10");
    // Object.keys order, with version first, is part of what is checked.
    EXPECT_EQ((*r)["members"], nlohmann::json({"version", "notify", "setBadge", "setTrayMenu",
                                               "updateReady", "restartToUpdate"}));
    // Hidden means not enumerable on window: Object.keys and for-in miss it, even though typeof
    // finds it.
    EXPECT_FALSE(r->value("inKeys", true));
    EXPECT_FALSE(r->value("enumerable", true));
    EXPECT_FALSE(r->value("inForIn", true));

    // In the same order as members: version is a string and the five others are functions.
    const nlohmann::json types = {"string",   "function", "function",
                                  "function", "function", "function"};
    // After both rounds: the same object is still on window, the version is unchanged, and no
    // member was replaced or deleted.
    for (const char* part : {"sloppy", "after"}) {
        SCOPED_TRACE(part);
        const auto& p = (*r)[part];
        EXPECT_TRUE(p.value("same", false)) << p.dump();
        EXPECT_EQ(p.value("version", ""), "0.1.10");
        EXPECT_EQ(p["types"], types);
    }
    EXPECT_FALSE((*r)["sloppy"].value("extra", true));
    // All six strict attempts, in order, must throw a TypeError.
    EXPECT_EQ((*r)["strict"], nlohmann::json(std::vector<std::string>(6, "TypeError")));
}

TEST(BridgeTest, FramesGetNeitherTheObjectNorTheCookieFromTheBridge) {
    // "localhost" is another origin than the base URL's 127.0.0.1, on the same fixture.
    const std::string other =
        "http://localhost:" + std::to_string(VEXA_TEST_APP_PORT) + "/other-origin";
    // The origin is reported so that the two frames, which both report kind "frame", can be told
    // apart.
    const std::string frame_report = R"js(
report({kind: "frame", bridge: typeof window.vexaDesktop,
        invoke: typeof window.__SHELL_INVOKE__, origin: location.origin});
)js";
    // Routes for the top page and both frame pages are set before the program loads anything.
    SessionOptions options;
    options.start_program = false;
    auto started = DesktopSession::start(options);
    ASSERT_TRUE(started) << started.error().text();
    auto& session = **started;
    session.app().set_route("/other-origin", Route{200, "text/html; charset=utf-8",
                                                   fixture_page("other", frame_report)});
    session.app().set_route(
        "/company-platform/same-origin",
        Route{200, "text/html; charset=utf-8", fixture_page("same", frame_report)});
    // The top page holds one frame on localhost, which is another origin, and one frame on a path
    // of the application's own origin.
    session.app().set_route(
        std::string(fixture_app_path),
        Route{200, "text/html; charset=utf-8",
              fixture_page(
                  "top", "report({kind: \"top\", bridge: typeof window.vexaDesktop});",
                  "<iframe src=\"" + other +
                      "\"></iframe><iframe src=\"/company-platform/same-origin\"></iframe>")});
    ASSERT_TRUE(session.launch());

    auto top = wait_for_kind(session, "top");
    ASSERT_TRUE(top) << session.program().output_text();
    EXPECT_EQ(top->value("bridge", ""), "object");

    // Waits up to 20 s for the frame report whose origin matches.
    auto from = [&](const std::string& origin) {
        return session.app().wait_for_report(
            [&](const nlohmann::json& r) {
                return r.value("kind", "") == "frame" && r.value("origin", "") == origin;
            },
            20s);
    };
    // An origin is scheme, host and port only, so the frame's path does not appear in it.
    auto foreign = from("http://localhost:" + std::to_string(VEXA_TEST_APP_PORT));
    ASSERT_TRUE(foreign) << "the other origin's frame never reported";
    EXPECT_EQ(foreign->value("bridge", ""), "undefined");
    EXPECT_EQ(foreign->value("invoke", ""), "undefined");
    // The desktop cookie belongs to the base URL's host alone.
    EXPECT_EQ(foreign->value("cookie", std::string("?")).find("vexa_desktop"), std::string::npos)
        << foreign->dump();

    // The bridge runs in the top document only, also for a frame of the origin.
    auto same = from(session.app().origin());
    ASSERT_TRUE(same) << "the same-origin frame never reported";
    EXPECT_EQ(same->value("bridge", ""), "undefined");
    EXPECT_EQ(same->value("invoke", ""), "undefined");
}

TEST(BridgeTest, SetBadgeTurnsItsArgumentIntoACountOrIsRefused) {
    SessionOptions options;
    // Lets the session record what the dock's launcher entry receives.
    options.launcher_listener = true;
    // The calls are awaited one at a time, so both the settle results and the launcher updates
    // stay in call order.
    auto session = start_with_page(R"js(
(async function () {
  var d = window.vexaDesktop;
  var args = [["7"], [2.9], [-3], [4], [NaN], [5], [], [-0.5], [8], ["seven"], [Infinity], [5e9], [6]];
  var out = [];
  for (var i = 0; i < args.length; ++i) out.push(await settle(d.setBadge.apply(d, args[i])));
  report({kind: "badge", results: out});
})();
)js",
                                   options);
    ASSERT_TRUE(session);
    auto r = wait_for_kind(*session, "badge");
    ASSERT_TRUE(r) << session->program().output_text();
    const auto& results = (*r)["results"];
    ASSERT_EQ(results.size(), 13u) << r->dump();
    for (size_t i = 0; i < 13; ++i) {
        // Only Infinity (index 10) and 5e9 (index 11) are refused; every other argument resolves.
        if (i == 10 || i == 11) continue;
        EXPECT_TRUE(results[i].value("ok", false)) << i << ": " << results[i].dump();
    }
    const std::string refused = "invalid args `count` for command `set_badge`: ";
    // Infinity reaches the command as null, which is not a u32.
    EXPECT_EQ(
        results[10],
        nlohmann::json({{"ok", false}, {"error", refused + "invalid type: null, expected u32"}}));
    // 5e9 is larger than the largest u32, 4294967295, so it is refused as a value, not as a type.
    EXPECT_EQ(
        results[11],
        nlohmann::json({{"ok", false},
                        {"error", refused + "invalid value: integer `5000000000`, expected u32"}}));

    // What the dock saw, in order: 0 clears the badge; the refused calls sent nothing.
    struct Seen {
        int64_t count;
        bool visible;
    };
    // One update per accepted call. Examples: "7" gives 7; 2.9 gives 2; -3, NaN, no argument, -0.5
    // and "seven" give 0. The count is shown only when it is not 0.
    const std::vector<Seen> expected = {{7, true},  {2, true},  {0, false}, {4, true},
                                        {0, false}, {5, true},  {0, false}, {0, false},
                                        {8, true},  {0, false}, {6, true}};
    LauncherListener& launcher = *session->launcher();
    // Exactly 11 updates, which proves the two refused calls sent nothing.
    ASSERT_TRUE(launcher.wait_for_updates(expected.size(), 10s));
    auto updates = launcher.updates();
    ASSERT_EQ(updates.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // The fallbacks make a missing field fail: -1 matches no expected count, and the negated
        // flag never equals the expected visibility.
        EXPECT_EQ(updates[i].count.value_or(-1), expected[i].count);
        EXPECT_EQ(updates[i].count_visible.value_or(!expected[i].visible), expected[i].visible);
    }
}

TEST(BridgeTest, NotifyTurnsItsArgumentsIntoTitleAndBody) {
    // The page waits in inactive() first, because notifications are shown only while the page has
    // no focus.
    auto session = start_with_page(R"js(
(async function () {
  var d = window.vexaDesktop;
  await inactive();
  var out = [];
  out.push(await settle(d.notify()));
  out.push(await settle(d.notify("zero body", 0)));
  out.push(await settle(d.notify("null body", null)));
  out.push(await settle(d.notify(42, false)));
  out.push(await settle(d.notify({toString: function () { return "made"; }}, "b")));
  // A path that is not a primitive string goes as null; the command would refuse a number.
  out.push(await settle(d.notify("number path", "b", 7)));
  report({kind: "notify", results: out});
})();
)js");
    ASSERT_TRUE(session);
    // The waiting report shows the page is already polling before the focus is cleared and go is
    // served.
    ASSERT_TRUE(wait_for_kind(*session, "waiting")) << session->program().output_text();
    auto x11 = X11Session::open();
    ASSERT_TRUE(x11) << x11.error().text();
    ASSERT_TRUE((*x11)->clear_focus());
    // Serving go lets the fetch answer ok. Together with the cleared focus, this releases the
    // page.
    session->app().set_route(std::string(go_path), Route{200, "text/plain", "go"});
    auto r = wait_for_kind(*session, "notify");
    ASSERT_TRUE(r) << session->program().output_text();
    ASSERT_EQ((*r)["results"].size(), 6u) << r->dump();
    // Every call resolves with null, including the one whose number path is dropped.
    for (const auto& result : (*r)["results"])
        EXPECT_EQ(result, nlohmann::json({{"ok", true}, {"value", nullptr}}));

    NotificationServer& server = *session->notifications();
    ASSERT_TRUE(server.wait_for_notifications(6, 10s))
        << "shown: " << server.notifications().size() << "\n"
        << session->program().output_text();
    auto shown = server.notifications();
    ASSERT_EQ(shown.size(), 6u);
    // Examples: no arguments give the title "undefined" and an empty body; 0 becomes "0"; null
    // becomes an empty body; 42 and false become text; the object's toString gives "made".
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"undefined", ""}, {"zero body", "0"}, {"null body", ""},
        {"42", "false"},   {"made", "b"},      {"number path", "b"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i].summary, expected[i].first);
        EXPECT_EQ(shown[i].body, expected[i].second);
    }
}

}  // namespace
}  // namespace vexa::testing
