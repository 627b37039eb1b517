#pragma once
// A hosted page that a test drives step by step: the page polls the fixture for the next script,
// evaluates it once and reports that it did; a click anywhere on the page runs the script armed
// as window.onGesture, so a test can act as the user's own gesture (through the X server).

#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "tests/support/app_fixture.hpp"
#include "tests/support/page_probe.hpp"
#include "tests/support/x11_display.hpp"
#include "tests/support/x11_window.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace vexa::testing {

inline constexpr std::string_view page_steps_path = "/__step";

// Every document names itself (doc_probe_script); follow(href, target) follows a link by script.
inline const std::string page_steps_script =
    doc_probe_script +
    R"js(// A click anywhere on the page is a user's gesture, for what a page may do only on one.
var pad = document.createElement("div");
pad.style.cssText = "position: fixed; left: 0; top: 0; width: 100vw; height: 100vh; z-index: 9";
pad.addEventListener("click", function () {
  var run = window.onGesture;
  window.onGesture = null;
  if (run) run();
});
document.body.appendChild(pad);
var lastStep = 0;
window.follow = function (href, target) {
  var a = document.createElement("a");
  a.href = href;
  if (target) a.target = target;
  document.body.appendChild(a);
  a.click();
};
function poll() {
  fetch("/__step", {cache: "no-store"}).then(function (r) { return r.json(); }).then(function (step) {
    if (step.id <= lastStep) return;
    lastStep = step.id;
    try { (0, eval)(step.js); report({event: "did", step: step.id, doc: window.docId}); }
    catch (e) { report({event: "error", step: step.id, doc: window.docId, error: String(e)}); }
  }).catch(function () {}).then(function () { setTimeout(poll, 50); });
}
poll();
)js";

// The step the page runs next, served at page_steps_path. Its script is handed out once: a
// document that loads later must not run the same step again.
class PageSteps {
  public:
    int set(std::string js) {
        std::lock_guard lock(mutex_);
        js_ = std::move(js);
        return ++id_;
    }
    Route answer() {
        std::lock_guard lock(mutex_);
        auto step = nlohmann::json{{"id", id_}, {"js", std::exchange(js_, "")}};
        return Route{200, "application/json", step.dump()};
    }

  private:
    mutable std::mutex mutex_;
    int id_ = 0;
    std::string js_;
};

// A click of the first mouse button at the middle of the window, as the user would make it.
inline bool click_middle(X11WindowId window) {
    auto display = X11Display::open();
    if (!display) return false;
    ::Display* d = display->get();
    bool clicked = false;
    bool answered = display->trapped([&] {
        XWindowAttributes attributes{};
        int x = 0, y = 0;
        ::Window child = 0;
        clicked = XGetWindowAttributes(d, window, &attributes) &&
                  XTranslateCoordinates(d, window, DefaultRootWindow(d), attributes.width / 2,
                                        attributes.height / 2, &x, &y, &child);
        if (!clicked) return;
        XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
    });
    return answered && clicked;
}

// Whether a page's report is of that event.
inline bool is_event(const nlohmann::json& report, std::string_view event) {
    return report.is_object() && report.value("event", "") == event;
}

inline std::string js_string(std::string_view text) {
    return nlohmann::json(text).dump();
}

}  // namespace vexa::testing
