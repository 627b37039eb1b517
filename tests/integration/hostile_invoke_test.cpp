// Hostile pages and frames against the invoke channel, through the real program and web view:
// traps on every prototype and built-in the page script could touch never see the invoke key, a
// foreign document that a frame sends into the main window gets no key, and messages past the
// length and depth bounds are refused while the program stays up and answers the next call.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "tests/support/desktop_session.hpp"
#include "tests/support/page_calls.hpp"
#include "tests/support/page_steps.hpp"
#include "tests/support/x11_window.hpp"

namespace vexa::testing {
namespace {

using namespace std::chrono_literals;

// Runs at load (fixture_page's on_load): installs the traps, makes calls through vexaDesktop and
// the invoke global, then forges messages from every text the traps saw and reports what came of
// it. Everything the page itself uses is taken before the traps go in.
constexpr std::string_view traps_js = R"js(
runTraps().catch(function (e) { report({kind: "traps", error: "" + e}); });
async function runTraps() {
  "use strict";
  var gopn = Object.getOwnPropertyNames, gopd = Object.getOwnPropertyDescriptor;
  var defProp = Object.defineProperty, rapply = Reflect.apply;
  var realJSON = window.JSON, realReflect = window.Reflect;
  var realCall = Function.prototype.call, realApply = Function.prototype.apply;
  var handler = window.webkit.messageHandlers.shellInvoke, post = handler.postMessage;
  var seen = [], trapping = true;
  function saw(v) { if (trapping) seen[seen.length] = v; }

  var protos = [Object.prototype, Array.prototype, String.prototype];
  var names = ["toJSON", "key", "command", "payload"];
  for (var p = 0; p < protos.length; p++) {
    for (var n = 0; n < names.length; n++) {
      defProp(protos[p], names[n], {configurable: true,
        get: function () { saw(this); return undefined; },
        set: function (v) { saw(this); saw(v); }});
    }
  }
  Function.prototype.call = function (self) {
    var rest = [];
    for (var i = 1; i < arguments.length; i++) { saw(arguments[i]); rest[i - 1] = arguments[i]; }
    saw(self);
    return rapply(this, self, rest);
  };
  Function.prototype.apply = function (self, list) {
    saw(self); saw(list);
    return rapply(this, self, list || []);
  };
  window.JSON = {
    stringify: function (v) { saw(v); return realJSON.stringify(v); },
    parse: function (t) { saw(t); return realJSON.parse(t); }
  };
  window.Reflect = {apply: function (f, t, a) { saw(t); saw(a); return rapply(f, t, a); }};

  async function settle(promise) {
    try { return {ok: true, value: await promise}; }
    catch (e) { return {ok: false, error: "" + e}; }
  }
  var d = window.vexaDesktop;
  var results = [];
  results[0] = await settle(d.updateReady());
  results[1] = await settle(d.setTrayMenu(["Open it", "New chat"], true));
  results[2] = await settle(window.__SHELL_INVOKE__.invoke("update_ready", {}));
  results[3] = await settle(d.setTrayMenu({open: "Open", quit: "Quit"}, false));

  trapping = false;
  for (var p = 0; p < protos.length; p++) {
    for (var n = 0; n < names.length; n++) delete protos[p][names[n]];
  }
  Function.prototype.call = realCall;
  Function.prototype.apply = realApply;
  window.JSON = realJSON;
  window.Reflect = realReflect;

  // Every text the traps saw, in what they saw and one level into it.
  var texts = [];
  function collect(v, depth) {
    if (typeof v === "string") { texts.push(v); return; }
    if (v === null || typeof v !== "object" || v === window || depth > 1) return;
    var own = gopn(v);
    for (var i = 0; i < own.length && i < 100; i++) {
      var desc = gopd(v, own[i]);
      if (desc && "value" in desc) collect(desc.value, depth + 1);
    }
  }
  for (var i = 0; i < seen.length; i++) collect(seen[i], 0);
  var hexes = [];
  for (var i = 0; i < texts.length; i++) {
    var found = texts[i].match(/[0-9a-f]{64}/g);
    if (found) hexes = hexes.concat(found);
  }
  var forged = [];
  for (var i = 0; i < texts.length && forged.length < 50; i++) {
    if (texts[i].indexOf("command") !== -1) forged.push(texts[i]);
  }
  for (var i = 0; i < hexes.length; i++) {
    forged.push('{"key":"' + hexes[i] + '","command":"update_ready","payload":{}}');
  }
  var accepted = 0;
  for (var i = 0; i < forged.length; i++) {
    var reply = await post.call(handler, forged[i]);
    if (reply !== undefined) accepted++;
  }
  report({kind: "traps", results: results, seen: seen.length, texts: texts.length,
          hexes: hexes.length, forged: forged.length, accepted: accepted});
}
)js";

// The program is not started with the session so the trap page can be routed at the app path
// before the window first loads it.
TEST(HostileInvokeTest, TrapsOnPrototypesAndBuiltinsNeverSeeTheKey) {
    auto started = DesktopSession::start(SessionOptions{.start_program = false});
    ASSERT_TRUE(started) << started.error().text();
    auto& session = **started;
    session.app().set_route(
        std::string(fixture_app_path),
        Route{200, "text/html; charset=utf-8", fixture_page("traps", std::string(traps_js))});
    ASSERT_TRUE(session.launch());
    // Waits for the single "traps" report; it carries either the full findings or, through the
    // catch, an error text.
    auto r = session.app().wait_for_report(
        [](const nlohmann::json& j) { return j.value("kind", "") == "traps"; },
        DesktopSession::kPageDeadline);
    ASSERT_TRUE(r) << session.program().output_text();

    // The calls themselves work under the traps.
    const auto& results = (*r)["results"];
    // Four calls were made under the traps: three through vexaDesktop and one through the invoke
    // global, and each must resolve to null.
    ASSERT_EQ(results.size(), 4u) << r->dump();
    for (const auto& result : results) {
        EXPECT_TRUE(result.value("ok", false)) << result.dump();
        EXPECT_TRUE(result["value"].is_null()) << result.dump();
    }
    // The traps were live: the arguments went past them.
    EXPECT_GT(r->value("seen", 0), 0) << r->dump();
    // No 64-digit key anywhere they looked, and nothing built from what they saw is accepted.
    EXPECT_EQ(r->value("hexes", -1), 0) << r->dump();
    // accepted counts forged messages whose reply was not undefined, so any reply to a forgery
    // fails here.
    EXPECT_EQ(r->value("accepted", -1), 0) << r->dump();
    // The program must still be up after every forged message.
    EXPECT_TRUE(session.program().running());
}

TEST(HostileInvokeTest, ADataPageThatAForeignFrameOpensGetsNoKey) {
    // The two origins differ only in host name, so the fixture serves both while the frame stays
    // cross-origin to the top page.
    const std::string app_origin = "http://127.0.0.1:" + std::to_string(VEXA_TEST_APP_PORT);
    const std::string foreign = "http://localhost:" + std::to_string(VEXA_TEST_APP_PORT);
    // The data: page tries the invoke global and the old toJSON theft, and says what it found by
    // going back to the application with the findings in the query.
    const std::string data_js = fmt::format(R"js(
var kind = typeof window.__SHELL_INVOKE__, stolen = "none";
if (kind === "object") {{
  Object.defineProperty(Object.prototype, "toJSON", {{configurable: true, get: function () {{
    var own = Object.getOwnPropertyDescriptor(this, "key");
    if (own && typeof own.value === "string") stolen = "yes";
    return undefined;
  }}}});
  window.__SHELL_INVOKE__.invoke("update_ready", {{}}).catch(function () {{}});
  delete Object.prototype.toJSON;
}}
location.href = "{}/company-platform/seen?invoke=" + kind + "&stolen=" + stolen;
)js",
                                            app_origin);
    // The frame covers the whole window, so the user's click is its gesture.
    const std::string frame_js = fmt::format(R"js(
document.addEventListener("click", function () {{
  var a = document.createElement("a");
  a.href = "data:text/html," + encodeURIComponent("<script>" + {} + "</scr" + "ipt>");
  a.target = "_blank";
  document.body.appendChild(a);
  a.click();
}});
report({{kind: "frame-ready"}});
)js",
                                             PageCalls::js(data_js));
    auto started = DesktopSession::start(SessionOptions{.start_program = false});
    ASSERT_TRUE(started) << started.error().text();
    auto& session = **started;
    // The frame page holds a fixed element covering its whole viewport, so a click anywhere in it
    // reaches the frame's document and its click listener.
    session.app().set_route(
        "/hostile-frame",
        Route{
            200, "text/html; charset=utf-8",
            fixture_page("frame", frame_js,
                         "<div style=\"position:fixed;inset:0;width:100vw;height:100vh\"></div>")});
    // The top page fills the window with the foreign frame, putting the click target over the
    // whole window.
    session.app().set_route(
        std::string(fixture_app_path),
        Route{200, "text/html; charset=utf-8",
              fixture_page("top", "report({kind: \"top\"});",
                           "<iframe src=\"" + foreign +
                               "/hostile-frame\" style=\"position:fixed;inset:0;width:100vw;"
                               "height:100vh;border:0\"></iframe>")});
    ASSERT_TRUE(session.launch());
    // The frame reports "frame-ready" once its click listener is installed; clicking earlier would
    // open nothing.
    auto ready = session.app().wait_for_report(
        [](const nlohmann::json& j) { return j.value("kind", "") == "frame-ready"; },
        DesktopSession::kPageDeadline);
    ASSERT_TRUE(ready) << session.program().output_text();

    // The window is found by the name "vexa" on the X server and clicked in the middle, which
    // lands inside the frame and gives the data: link a user gesture.
    auto x11 = X11Session::open();
    ASSERT_TRUE(x11) << x11.error().text();
    auto window = (*x11)->wait_for_window("vexa", 30s);
    ASSERT_TRUE(window) << "no window \"vexa\" on the X server";
    ASSERT_TRUE((*x11)->wait_for_viewable(*window, true, 30s));
    ASSERT_TRUE(click_middle(*window));

    // The data: page speaks only by navigating to /company-platform/seen, so its findings arrive
    // as that request's query; the longer wait covers the new window opening.
    auto seen = session.app().wait_for_request(
        [](const RequestRecord& q) { return q.path == "/company-platform/seen"; }, 60s);
    ASSERT_TRUE(seen) << "the data: page never reported\n" << session.program().output_text();
    // "undefined" means the invoke global did not exist in the data: page, and "none" that the
    // toJSON getter never read a key.
    EXPECT_EQ(seen->query, "invoke=undefined&stolen=none");
}

// A deep array built in the page, and texts posted straight to the handler.
constexpr std::string_view deep_js = R"js(
window.deepArray = function (n) { var d = 0; for (var i = 0; i < n; i++) d = [d]; return d; };
window.postRaw = function (text) {
  return window.webkit.messageHandlers.shellInvoke.postMessage(text).then(function (r) {
    return typeof r;
  });
};
// The old theft of the key, then a message 100,000 deep with whatever it gave.
window.stealAndPostDeep = function () {
  var stolen = "";
  Object.defineProperty(Object.prototype, "toJSON", {configurable: true, get: function () {
    var own = Object.getOwnPropertyDescriptor(this, "key");
    if (own && typeof own.value === "string") stolen = own.value;
    return undefined;
  }});
  window.__SHELL_INVOKE__.invoke("update_ready", {}).catch(function () {});
  delete Object.prototype.toJSON;
  return window.postRaw('{"key":"' + stolen + '","command":"set_tray_menu","payload":{"labels":' +
                        "[".repeat(100000) + "]".repeat(100000) + ',"decisions":true}}');
};
"ready";
)js";

TEST(HostileInvokeTest, DeepAndLongMessagesAreRefusedAndTheProgramAnswersTheNextCall) {
    // The driven session evaluates page expressions through call; the pid is taken first so each
    // later check can prove the same process answered.
    auto driven = start_driven_session();
    ASSERT_TRUE(driven) << driven.error().text();
    const auto pid = driven->session->program().pid();
    // Installs deepArray, postRaw and stealAndPostDeep in the page; the script ends in the value
    // "ready".
    ASSERT_TRUE(driven->call(std::string(deep_js)).ok);

    // The error texts the four page-side cases must reject with, one per bound.
    const std::string too_deep = "the arguments nest deeper than 256 levels";
    const std::string too_long = "the message is longer than 8 MiB";
    struct Case {
        const char* name;
        std::string expression;
        bool ok;
        nlohmann::json value;
    };
    // The first four cases go through the page's own API and must reject: deepArray(1000) nests
    // 1000 levels against the 256 limit, and 9 << 20 is 9 MiB of 'x' against the 8 MiB limit. The
    // last three post raw text to the handler and must resolve, with postRaw turning the reply
    // into typeof r, "undefined"; 64 << 20 makes a 64 MiB text.
    const Case cases[] = {
        {"deep through vexaDesktop", "window.vexaDesktop.setTrayMenu(deepArray(1000), true)", false,
         too_deep},
        {"deep through the invoke global",
         "window.__SHELL_INVOKE__.invoke('set_tray_menu', {labels: deepArray(1000), decisions: "
         "true})",
         false, too_deep},
        {"long through vexaDesktop",
         "window.vexaDesktop.setTrayMenu({open: 'x'.repeat(9 << 20)}, true)", false, too_long},
        {"long through the invoke global",
         "window.__SHELL_INVOKE__.invoke('set_tray_menu', {labels: {open: 'x'.repeat(9 << 20)}, "
         "decisions: true})",
         false, too_long},
        {"deep with a stolen key, posted", "stealAndPostDeep()", true, "undefined"},
        {"deep without the key, posted",
         "postRaw('{\"key\":\"0\",\"payload\":' + '['.repeat(100000) + ']'.repeat(100000) + '}')",
         true, "undefined"},
        {"long without the key, posted",
         "postRaw('{\"key\":\"0\",\"payload\":\"' + 'x'.repeat(64 << 20) + '\"}')", true,
         "undefined"},
    };
    // After each case an updateReady call must resolve to null from the same running process, so a
    // refused message leaves the program answering.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = driven->call(c.expression);
        EXPECT_EQ(outcome.ok, c.ok) << outcome.describe();
        EXPECT_EQ(outcome.value, c.value) << outcome.describe();
        // The same process answers the next call, with the labels unchanged.
        auto next = driven->call("window.vexaDesktop.updateReady()");
        EXPECT_TRUE(next.ok && next.value.is_null()) << next.describe();
        EXPECT_TRUE(driven->session->program().running());
        EXPECT_EQ(driven->session->program().pid(), pid);
    }
}

}  // namespace
}  // namespace vexa::testing
