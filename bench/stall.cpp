// The longest main-loop stall while a notification server hangs. Starts the loopback build with
// the tests' stand-in services, has the page show a notification, and meanwhile runs back-to-back
// page calls (each needs the program's main thread) for a while; the longest call is the longest
// stall the page saw. Compared with the same loop while the server answers at once.
// Expects a private X server and session bus around it, and the loopback port free:
//     xvfb-run ... dbus-run-session -- vexa-bench-stall [ROUNDS]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/page_calls.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/x11_window.hpp"

namespace {

using namespace std::chrono_literals;
using namespace vexa::testing;

constexpr int kLoopMs = 7000;  // longer than the program gives the server

// The page starts a notification without awaiting it, then times page calls for kLoopMs.
std::string measuring_script(int round) {
    return "(async () => {"
           "  const shown = window.vexaDesktop.notify('stall " +
           std::to_string(round) +
           "', 'body').then(() => 'shown', (e) => String(e));"
           "  const times = [];"
           "  const end = performance.now() + " +
           std::to_string(kLoopMs) +
           ";"
           "  while (performance.now() < end) {"
           "    const t = performance.now();"
           "    await window.vexaDesktop.updateReady();"
           "    times.push(performance.now() - t);"
           "  }"
           "  times.sort((a, b) => a - b);"
           "  return {max: times[times.length - 1], median: times[times.length >> 1],"
           "          calls: times.length, notify: await shown};"
           "})()";
}

int fail(const std::string& what) {
    std::fprintf(stderr, "vexa-bench-stall: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    auto driven = start_driven_session();
    if (!driven) return fail(driven.error().text());
    auto x = X11Session::open();
    if (!x) return fail(x.error().text());
    auto window = (*x)->wait_for_window("vexa", 30s);
    if (!window) return fail("no window titled vexa");
    // An active window shows no notification at all.
    if (!(*x)->focus(0)) return fail("cannot take the focus from the window");
    bool unfocused = wait_until(
        [&] {
            auto seen = driven->page->call("document.hasFocus()");
            return seen && seen->ok && seen->value == false;
        },
        10s);
    if (!unfocused) return fail("the page never lost the focus");

    NotificationServer& server = *driven->session->notifications();
    std::printf("%-28s %10s %10s %8s  %s\n", "notification server", "max ms", "median ms", "calls",
                "notify");
    for (int round = 0; round <= rounds; ++round) {
        // Round 0 answers at once: the figure to compare with.
        const bool held = round > 0;
        server.hold_calls(held ? 10s : 0s);
        auto outcome = driven->page->call(measuring_script(round), 60s);
        if (!outcome) return fail(outcome.error().text());
        if (!outcome->ok) return fail("the page's loop failed: " + outcome->describe());
        const auto& v = outcome->value;
        std::printf("%-28s %10.1f %10.2f %8d  %s\n",
                    held ? "holds every call for 10 s" : "answers at once", v.value("max", 0.0),
                    v.value("median", 0.0), v.value("calls", 0),
                    v.value("notify", std::string()).c_str());
    }
    return 0;
}
