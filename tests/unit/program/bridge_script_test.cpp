/*
 * Tests the page side of the bridge and its helpers: js_string_literal quoting, and origin_text
 * and remote_pattern for the capability glob. bridge_script's output is checked first as text,
 * then by running it in node against a fake window and document. The run records every call the
 * frozen vexaDesktop object passes to window.__SHELL_INVOKE__.invoke, pinning down how each member
 * coerces its arguments. On any other origin the script must set no cookie and define nothing.
 */
#include "src/logic/bridge_script.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "shell/acl/glob.hpp"

#include "tests/unit/program/test_url.hpp"

namespace vexa {
namespace {

using testing::url;

TEST(BridgeScript, StringLiteralEscapes) {
    struct Case {
        const char* name;
        std::string in, out;
    };
    const Case cases[] = {
        {"plain", "https://h.example", "\"https://h.example\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"newline, return, tab", "a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {"other controls", std::string("\x01\0", 2), "\"\\u0001\\u0000\""},
        {"line and paragraph separators",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         "\"a\\u2028b\\u2029\""},
        {"closing script tag", "</script>", "\"<\\/script>\""},
        {"slash alone untouched", "a/b", "\"a/b\""},
        {"non-ASCII kept", "\xC3\xA9\xE2\x80\xA6", "\"\xC3\xA9\xE2\x80\xA6\""},
    };
    for (const auto& c : cases) EXPECT_EQ(js_string_literal(c.in), c.out) << c.name;
}

TEST(BridgeScript, OriginTextAndPattern) {
    struct Case {
        const char* url;
        const char* origin;
    };
    // The default https port 443 is dropped from the origin while any other port is kept, and a
    // data: URL has the opaque origin "null".
    const Case cases[] = {
        {"https://h.example/company-platform", "https://h.example"},
        {"https://h.example:443/x", "https://h.example"},
        {"https://h.example:8443/x", "https://h.example:8443"},
        {"http://127.0.0.1:8080/company-platform", "http://127.0.0.1:8080"},
        {"data:text/plain,x", "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(origin_text(url(c.url)), c.origin) << c.url;
    EXPECT_EQ(remote_pattern("https://h.example"), "https://h.example/*");
    EXPECT_EQ(remote_pattern("http://h.example:8080"), "http://h.example:8080/*");
}

// The capability's pattern must admit the application's own pages and nothing else, also for
// an IPv6 host whose brackets are glob syntax.
TEST(BridgeScriptTest, RemotePatternMatchesTheOriginLiterally) {
    struct Case {
        const char* origin;
        const char* page;
        bool admitted;
    };
    const Case cases[] = {
        {"https://h.example", "https://h.example/company-platform", true},
        {"https://h.example", "https://h.example.evil/x", false},
        {"http://[::1]:8080", "http://[::1]:8080/company-platform/chat", true},
        {"http://[::1]:8080", "http://1:8080/x", false},
        {"http://[::1]:8080", "http://[::2]:8080/x", false},
    };
    for (const auto& c : cases) {
        auto glob = shell::acl::GlobPattern::compile(remote_pattern(c.origin));
        ASSERT_TRUE(glob) << glob.error().text();
        EXPECT_EQ(glob->matches(c.page), c.admitted) << c.origin << " " << c.page;
    }
}

TEST(BridgeScript, SlotsCookieAndMemberOrder) {
    const std::string script = bridge_script("https://h.example", "0.1.10");
    EXPECT_NE(script.find("window.location.origin !== \"https://h.example\""), std::string::npos);
    EXPECT_NE(script.find("version: \"0.1.10\""), std::string::npos);
    EXPECT_NE(script.find("\"vexa_desktop=1; path=/; max-age=31536000; SameSite=Lax\""),
              std::string::npos);
    // Each member is searched from where the previous one was found, so a member that is missing
    // or out of order after Object.freeze fails the loop.
    std::size_t at = script.find("Object.freeze");
    ASSERT_NE(at, std::string::npos);
    for (const char* member :
         {"version:", "notify:", "setBadge:", "setTrayMenu:", "updateReady:", "restartToUpdate:"}) {
        const auto next = script.find(member, at);
        ASSERT_NE(next, std::string::npos) << member;
        at = next;
    }
}

// The page side of the bridge, run for real in node against a stand-in window: what the
// page can see, and exactly what each member sends to the shell's invoke global.
constexpr std::string_view kHarness = R"JS(
const calls = [];
let cookie = null;
const window = {
  location: { origin: ORIGIN },
  __SHELL_INVOKE__: { invoke: (...args) => { calls.push(args); return Promise.resolve(null); } },
};
const document = { set cookie(v) { cookie = v; } };
new Function("window", "document", SCRIPT)(window, document);
const out = { cookie, defined: "vexaDesktop" in window };
if (out.defined) {
  const d = window.vexaDesktop;
  out.keys = Object.keys(d);
  out.version = d.version;
  out.frozen = Object.isFrozen(d);
  out.enumerable = Object.keys(window).includes("vexaDesktop");
  const desc = Object.getOwnPropertyDescriptor(window, "vexaDesktop");
  out.writable = desc.writable;
  out.configurable = desc.configurable;
  out.promise = d.updateReady() instanceof Promise;
  calls.length = 0;
  // Looked up at each call: a replaced global is the one used.
  const first = window.__SHELL_INVOKE__;
  window.__SHELL_INVOKE__ = { invoke: (...args) => { calls.push(["late"].concat(args)); } };
  d.restartToUpdate();
  window.__SHELL_INVOKE__ = first;
  d.notify();
  d.notify("T", 0, "/p");
  d.notify("T", null, new String("/p"));
  d.notify(5, "b", "");
  d.notify("T", undefined, 3);
  d.setBadge("7"); d.setBadge(2.9); d.setBadge(-3); d.setBadge(-0.5); d.setBadge();
  d.setBadge(NaN); d.setBadge("x"); d.setBadge(Infinity);
  d.setTrayMenu({}, 1); d.setTrayMenu(undefined, 0); d.setTrayMenu(["a"], "");
  d.updateReady();
}
out.calls = calls.map((c) => JSON.stringify(c));
console.log(JSON.stringify(out));
)JS";

// Returns nullopt when node cannot be run, so callers skip. Otherwise it fills the harness, runs
// it, and returns the JSON line it prints.
std::optional<nlohmann::json> run_in_node(std::string_view page_origin) {
    if (std::system("node --version >/dev/null 2>&1") != 0) return std::nullopt;
    std::string harness(kHarness);
    const auto replace = [&](std::string_view marker, const std::string& value) {
        harness.replace(harness.find(marker), marker.size(), value);
    };
    // Both markers are replaced by JSON string literals, which are also valid JavaScript string
    // literals, so the origin and the script text reach the harness unaltered.
    replace("ORIGIN", nlohmann::json(std::string(page_origin)).dump());
    replace("SCRIPT", nlohmann::json(bridge_script("https://h.example", "0.1.10")).dump());
    // The process id in the file name keeps test binaries running at the same time from
    // overwriting each other's harness.
    const auto file = std::filesystem::temp_directory_path() /
                      ("vexa_bridge_" + std::to_string(::getpid()) + ".js");
    std::ofstream(file) << harness;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("node " + file.string()).c_str(), "r"),
                                               pclose);
    std::string output;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
    // Closing the pipe waits for node to exit before the file is removed.
    pipe.reset();
    std::filesystem::remove(file);
    // Output that is not JSON makes parse throw, which fails the calling test.
    return nlohmann::json::parse(output);
}

TEST(BridgeScript, BehaviourOnTheApplicationOrigin) {
    auto out = run_in_node("https://h.example");
    if (!out) GTEST_SKIP() << "node is not installed";
    // The script sets this cookie. It also defines vexaDesktop on window as non-enumerable,
    // non-writable and non-configurable, and freezes its value.
    EXPECT_EQ((*out)["cookie"], "vexa_desktop=1; path=/; max-age=31536000; SameSite=Lax");
    EXPECT_EQ((*out)["keys"], nlohmann::json({"version", "notify", "setBadge", "setTrayMenu",
                                              "updateReady", "restartToUpdate"}));
    EXPECT_EQ((*out)["version"], "0.1.10");
    EXPECT_EQ((*out)["frozen"], true);
    EXPECT_EQ((*out)["enumerable"], false);
    EXPECT_EQ((*out)["writable"], false);
    EXPECT_EQ((*out)["configurable"], false);
    EXPECT_EQ((*out)["promise"], true);
    // The first call went through the replaced global, so invoke is looked up at each call. notify
    // stringifies title and body (a missing title becomes "undefined", a missing body "", and 0
    // becomes "0") and keeps path only when it is a primitive string. setBadge truncates toward an
    // integer and turns negatives, NaN, missing and non-numeric input into 0, but sends null for
    // Infinity. setTrayMenu leaves out undefined labels and sends decisions as the truthiness of
    // its second argument.
    const std::vector<std::string> expected = {
        R"(["late","restart_to_update"])",
        R"(["notify",{"title":"undefined","body":"","path":null}])",
        R"(["notify",{"title":"T","body":"0","path":"/p"}])",
        R"(["notify",{"title":"T","body":"","path":null}])",
        R"(["notify",{"title":"5","body":"b","path":""}])",
        R"(["notify",{"title":"T","body":"","path":null}])",
        R"(["set_badge",{"count":7}])",
        R"(["set_badge",{"count":2}])",
        R"(["set_badge",{"count":0}])",
        R"(["set_badge",{"count":0}])",
        R"(["set_badge",{"count":0}])",
        R"(["set_badge",{"count":0}])",
        R"(["set_badge",{"count":0}])",
        R"(["set_badge",{"count":null}])",
        R"(["set_tray_menu",{"labels":{},"decisions":true}])",
        R"(["set_tray_menu",{"decisions":false}])",
        R"(["set_tray_menu",{"labels":["a"],"decisions":false}])",
        R"(["update_ready"])",
    };
    EXPECT_EQ((*out)["calls"].get<std::vector<std::string>>(), expected);
}

TEST(BridgeScript, NothingOnAnotherOrigin) {
    // A different scheme, the opaque origin and a foreign https host must each leave the cookie
    // unset and window without vexaDesktop.
    for (const char* origin : {"app://localhost", "null", "https://evil.example"}) {
        auto out = run_in_node(origin);
        if (!out) GTEST_SKIP() << "node is not installed";
        EXPECT_TRUE((*out)["cookie"].is_null()) << origin;
        EXPECT_EQ((*out)["defined"], false) << origin;
    }
}

}  // namespace
}  // namespace vexa
