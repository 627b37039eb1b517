// A long run of the real program: 100,000 page calls of all five commands with good and bad
// arguments, 1,000 tray relabels, 200 second launches and 100 notification taps. The program
// keeps answering, answers every call once, and its memory does not grow with the work.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/support/page_calls_test.hpp"
#include "tests/support/wait.hpp"

namespace vexa::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kCalls = 100000;
constexpr int kWarmCalls = 1000;
constexpr int kRounds = 10;  // the rest of the calls, the relabels, launches and taps in rounds
constexpr int kRelabels = 1000;
constexpr int kSecondLaunches = 200;
constexpr int kTaps = 100;
constexpr int64_t kMiB = 1024 * 1024;

// Ten kinds of call, one after the other: each with the outcome and, for some, the exact
// reason the page must see. Bad arguments go through the shell's invoke global, since the
// page-facing functions clean what they are given.
constexpr const char* kSoakScript = R"js(
window.__soak = async function (from, to, batch) {
  var inv = function (c, a) { return window.__SHELL_INVOKE__.invoke(c, a); };
  var d = window.vexaDesktop;
  var kinds = [
    [function (i) { return d.notify("soak " + i, "body", null); }, true, null],
    [function (i) { return inv("notify", {title: i, body: ""}); }, false, null],
    [function (i) { return d.setBadge(i % 50); }, true, null],
    [function (i) { return inv("set_badge", {count: -1}); }, false, null],
    [function (i) { return d.updateReady(); }, true, null],
    [function (i) { return inv("set_tray_menu", {labels: 5, decisions: false}); }, false, null],
    [function (i) { return d.setTrayMenu({}, false); }, true, null],
    [function (i) { return d.restartToUpdate(); }, false, "no update is waiting"],
    [function (i) { return inv("update_ready", {ignored: "x".repeat(i % 100)}); }, true, null],
    [function (i) { return inv("no_such_command", {}); }, false,
     "Command no_such_command not allowed by ACL"]
  ];
  var out = {sent: 0, resolved: 0, rejected: 0, unexpected: []};
  for (var start = from; start < to; start += batch) {
    var calls = [];
    for (var i = start; i < Math.min(to, start + batch); i++) {
      var k = kinds[i % kinds.length], p;
      try { p = k[0](i); } catch (e) { p = Promise.reject(e); }
      out.sent++;
      calls.push({i: i, kind: k, p: p});
    }
    var settled = await Promise.allSettled(calls.map(function (c) { return c.p; }));
    settled.forEach(function (s, j) {
      var c = calls[j], ok = s.status === "fulfilled";
      if (ok) out.resolved++; else out.rejected++;
      var wrong = ok !== c.kind[1] || (!ok && c.kind[2] !== null && String(s.reason) !== c.kind[2]);
      if (wrong && out.unexpected.length < 5)
        out.unexpected.push({i: c.i, status: s.status, reason: String(s.reason)});
    });
  }
  return out;
};
window.__relabel = async function (from, to) {
  for (var n = from; n < to; n++)
    await window.vexaDesktop.setTrayMenu({open: "Open " + n, quit: "Quit " + (n % 7)}, n % 2 === 0);
  return to - from;
};
true
)js";

// The memory one process owns, in KiB: its anonymous pages (heap, stacks, private copies)
// and whatever of them sits in swap, from its smaps_rollup; nullopt once it is gone. Unlike
// Pss this leaves out the pages of shared libraries and files, whose share moves with every
// other process on the machine that maps them.
std::optional<int64_t> owned_kib(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/smaps_rollup", pid));
    std::string key;
    int64_t value = 0, anonymous = 0, swap = 0;
    bool read = false;
    while (in >> key) {
        if (key == "Anonymous:" && in >> value) anonymous = value, read = true;
        if (key == "Swap:" && in >> value) swap = value;
        in.ignore(1 << 20, '\n');
    }
    if (!read) return std::nullopt;
    return anonymous + swap;
}

std::string process_name(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/comm", pid));
    std::string name;
    std::getline(in, name);
    return name;
}

// The process and every descendant (WebKit's web and network processes).
std::vector<pid_t> process_tree(pid_t root) {
    std::vector<pid_t> tree{root};
    for (size_t i = 0; i < tree.size(); ++i) {
        std::ifstream tasks(fmt::format("/proc/{}/task/{}/children", tree[i], tree[i]));
        pid_t child = 0;
        while (tasks >> child) tree.push_back(child);
    }
    return tree;
}

// Owned memory of the program, its web process, its network process and anything else it
// started, in KiB.
struct Memory {
    int64_t program_kib = 0;
    int64_t web_kib = 0;
    int64_t network_kib = 0;
    int64_t other_kib = 0;

    int64_t tree_kib() const { return program_kib + web_kib + network_kib + other_kib; }
    std::string describe() const {
        return fmt::format("program {} / web {} / network {} / other {} / tree {}", program_kib,
                           web_kib, network_kib, other_kib, tree_kib());
    }
};

Memory measure(pid_t pid) {
    Memory m;
    for (pid_t p : process_tree(pid)) {
        const int64_t kib = owned_kib(p).value_or(0);
        const std::string name = process_name(p);
        if (p == pid)
            m.program_kib += kib;
        else if (name.starts_with("WebKitWebProces"))
            m.web_kib += kib;
        else if (name.starts_with("WebKitNetworkPr"))
            m.network_kib += kib;
        else
            m.other_kib += kib;
    }
    return m;
}

// The memory once it stops moving: readings half a second apart, three in a row with every
// process within 64 KiB of the reading before.
Memory settled_memory(pid_t pid) {
    Memory last = measure(pid);
    auto sampled = std::chrono::steady_clock::now();
    int still = 0;
    (void)wait_until(
        [&] {
            if (std::chrono::steady_clock::now() - sampled < 500ms) return false;
            sampled = std::chrono::steady_clock::now();
            Memory now = measure(pid);
            const bool same = std::llabs(now.program_kib - last.program_kib) < 64 &&
                              std::llabs(now.web_kib - last.web_kib) < 64 &&
                              std::llabs(now.network_kib - last.network_kib) < 64 &&
                              std::llabs(now.other_kib - last.other_kib) < 64;
            still = same ? still + 1 : 0;
            last = now;
            return still >= 2;
        },
        30s);
    return last;
}

class SoakTest : public PageCallsTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_driven());
        ASSERT_NO_FATAL_FAILURE(find_window(20s));
        // Without the focus the program shows the page's notifications, which the taps need.
        ASSERT_TRUE(x11->focus(0));
        ASSERT_TRUE(call(kSoakScript, 20s).ok);
    }

    // Runs calls [from, to) in batches of 100 and checks that each was answered as expected.
    void soak(int from, int to) {
        auto outcome = call(fmt::format("window.__soak({}, {}, 100)", from, to), 90s);
        ASSERT_TRUE(outcome.ok) << outcome.describe();
        const auto& v = outcome.value;
        EXPECT_EQ(v.value("sent", 0), to - from);
        EXPECT_EQ(v.value("resolved", 0) + v.value("rejected", 0), to - from) << v.dump();
        EXPECT_EQ(v.value("resolved", 0), (to - from) / 2) << v.dump();
        EXPECT_TRUE(v["unexpected"].empty()) << v.dump();
        sent_ += v.value("sent", 0);
        answered_ += v.value("resolved", 0) + v.value("rejected", 0);
    }

    void relabel(int from, int to) {
        auto outcome = call(fmt::format("window.__relabel({}, {})", from, to), 60s);
        ASSERT_TRUE(outcome.ok) << outcome.describe();
        EXPECT_EQ(outcome.value, to - from);
    }

    void second_launches(int count) {
        for (int i = 0; i < count; ++i) {
            auto status = session->second_launch({});
            ASSERT_TRUE(status) << status.error().text();
            ASSERT_TRUE(status->exited && status->code == 0)
                << "second launch " << i << " ended with " << status->code << " / signal "
                << status->signal;
        }
    }

    // Taps shown notifications, oldest first, going round again when there are fewer.
    void taps(int count) {
        auto shown = session->notifications()->notifications();
        ASSERT_FALSE(shown.empty()) << "the program showed no notification to tap";
        for (int i = 0; i < count; ++i)
            session->notifications()->emit_action_invoked(shown[(taps_ + i) % shown.size()].id,
                                                          "default");
        taps_ += count;
    }

    int64_t sent_ = 0, answered_ = 0;
    int taps_ = 0;
};

TEST_F(SoakTest, KeepsAnsweringEveryCallOnceWithoutGrowing) {
    const auto started = std::chrono::steady_clock::now();
    soak(0, kWarmCalls);
    ASSERT_FALSE(HasFailure());
    const pid_t pid = session->program().pid();
    const Memory warm = settled_memory(pid);

    std::cout << fmt::format("soak: owned memory (KiB) after {} calls: {}\n", kWarmCalls,
                             warm.describe());

    Memory first_round;
    std::vector<Memory> rounds;
    const int per_round = (kCalls - kWarmCalls) / kRounds;
    for (int r = 0; r < kRounds && !HasFailure(); ++r) {
        const int from = kWarmCalls + r * per_round;
        soak(from, from + per_round);
        relabel(r * kRelabels / kRounds, (r + 1) * kRelabels / kRounds);
        second_launches(kSecondLaunches / kRounds);
        taps(kTaps / kRounds);
        const Memory now = settled_memory(pid);
        if (r == 0) first_round = now;
        rounds.push_back(now);
        std::cout << fmt::format("soak: round {} ({} calls): {}\n", r + 1, from + per_round,
                                 now.describe());
    }
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(sent_, kCalls);
    EXPECT_EQ(answered_, sent_);

    // Still answering after all of it, the last taps included.
    auto after = call("window.vexaDesktop.updateReady()", 20s);
    EXPECT_TRUE(after.ok) << after.describe();
    const Memory end = settled_memory(pid);
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - started);
    std::cout << fmt::format("soak: {} s; at the end: {}\n", took.count(), end.describe());
    // Bounds are taken from the end of the first round, not from the first 1,000 calls (which
    // are printed): the first round pays one-off costs that later rounds do not, such as the
    // first taps raising and repainting the window and the first second launches, and after
    // it every path of the soak has run at least once.
    //
    // Allocator and garbage-collector noise rises and falls again. Readings taken this way,
    // five runs under load: the program sits near 30 MiB and at times steps up 6 MiB for a
    // round or three and back (30.9, 36.6, 36.5, 36.3, 30.1 MiB...); the web process moves
    // 2 to 6 MiB either way and once stepped up 19 MiB in the last round alone, after eight
    // flat ones; the network process stays within 60 KiB. A leak only rises, so growth is the
    // lowest of the last three rounds and the end against the first round: a step at the end
    // does not count, while a leak still shows over the 69,300 calls from round 1 to round 8.
    // Then 8 MiB catches 120 bytes a call in the program and 16 MiB 240 bytes a call in the
    // web process; a per-call leak of a few KiB would pass them by over a hundred MiB (1 KiB
    // a call in the program read 67 MiB).
    ASSERT_EQ(rounds.size(), static_cast<size_t>(kRounds));
    Memory lowest = end;
    for (size_t i = rounds.size() - 3; i < rounds.size(); ++i) {
        lowest.program_kib = std::min(lowest.program_kib, rounds[i].program_kib);
        lowest.web_kib = std::min(lowest.web_kib, rounds[i].web_kib);
        lowest.network_kib = std::min(lowest.network_kib, rounds[i].network_kib);
    }
    EXPECT_LE(lowest.program_kib - first_round.program_kib, 8 * kMiB / 1024) << lowest.describe();
    EXPECT_LE(lowest.web_kib - first_round.web_kib, 16 * kMiB / 1024) << lowest.describe();
    EXPECT_LE(lowest.network_kib - first_round.network_kib, 4 * kMiB / 1024) << lowest.describe();
}

}  // namespace
}  // namespace vexa::testing
