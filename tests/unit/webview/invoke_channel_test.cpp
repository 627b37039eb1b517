/*
 * Tests the invoke channel end to end: each test serves a page from a loopback TestServer, opens a
 * WebViewWindow whose on_built hook attaches the channel for a list of admitted origins, and reads
 * back what the page reports over HTTP. The fixture's check callback records every calling page
 * and refuses "secret"; its dispatcher records commands, resolves "echo" with its arguments and
 * rejects "fail" with text full of markup and quotes. Assertions compare the reported strings and
 * the dispatched list across replies, refusals, keyless or foreign messages, size and depth
 * bounds, and page tampering.
 */
#include "shell/webview/invoke_channel.hpp"

#include <gtest/gtest.h>

#include "harness.hpp"
#include "shell/webview/invoke_message.hpp"
#include "shell/webview/webview_window.hpp"

namespace shell::webview {
namespace {

using test::page;
using test::wait_until;

// Calls invoke and reports "ok:<json>" or "err:<type>:<text>" under `name`.
std::string call(const char* name, const char* command, const char* args) {
    // Positional fields: {0} is the report name, {1} the command, {2} the arguments pasted in as
    // raw JavaScript, and doubled braces are literal; call("a", "echo", "{}") becomes
    // invoke('echo', {}) reporting under 'a'. The rejection branch reports typeof, so a string
    // rejection tells apart from an Error.
    return fmt::format(
        "window.__SHELL_INVOKE__.invoke('{1}', {2}).then("
        "function (r) {{ report('{0}', 'ok:' + JSON.stringify(r)) }},"
        "function (e) {{ report('{0}', 'err:' + typeof e + ':' + e) }});",
        name, command, args);
}

class InvokeChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        context = test::make_context(dir.path());
        ASSERT_TRUE(context);
        auto made = InvokeChannel::create(
            [this](std::string_view command, const acl::CallingPage& page) -> Result<> {
                pages.push_back(page);
                // A failed Result refuses the call; the tests expect its text to reach the page
                // verbatim as the rejection.
                if (command == "secret") return failf("Command {} not allowed by ACL", command);
                return {};
            },
            [this](InvokeRequest request) {
                dispatched.push_back(request.command);
                // Commands other than echo and fail are recorded but neither resolved nor rejected
                // here.
                if (request.command == "echo") request.responder.resolve(request.args);
                if (request.command == "fail")
                    request.responder.reject("it broke: <b>\"quoted\"</b>");
            });
        ASSERT_TRUE(made) << made.error().text();
        channel = std::move(*made);
    }

    // The server's origin is the one admitted unless `origins` says otherwise.
    std::unique_ptr<WebViewWindow> open(const std::string& url,
                                        std::optional<std::vector<std::string>> origins = {}) {
        WindowOptions o;
        o.label = "main";
        o.webview_label = "main-view";
        o.first_url = url;
        // server.url("") is the fixture server's origin, so by default only its pages are
        // admitted.
        auto admitted = origins.value_or(std::vector<std::string>{server.url("")});
        o.on_built = [this, admitted](WebViewWindow& window) {
            return channel->attach(window, admitted);
        };
        auto window = WebViewWindow::create(*context, std::move(o));
        EXPECT_TRUE(window) << (window ? "" : window.error().text());
        return window ? std::move(*window) : nullptr;
    }

    std::string first(test::TestServer& s, const std::string& name,
                      std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
        EXPECT_TRUE(wait_until([&] { return !s.reports(name).empty(); }, deadline)) << name;
        // Returns the earliest report under name, or an empty string after recording a failure
        // when none came before the deadline.
        return s.reports(name).empty() ? "" : s.reports(name).front();
    }

    // Declaration order makes the directory outlive the context and channel, which are destroyed
    // first.
    test::TempDir dir;
    test::TestServer server;
    std::unique_ptr<WebContext> context;
    std::unique_ptr<InvokeChannel> channel;
    std::vector<acl::CallingPage> pages;
    std::vector<std::string> dispatched;
};

TEST_F(InvokeChannelTest, ResolvesWithTheResultAndRejectsWithTheExactText) {
    server.add("/app.html",
               {.body = page("<script>" + call("echo", "echo", "{a: 1, b: undefined, c: NaN}") +
                             call("none", "echo", "undefined") + call("fail", "fail", "{}") +
                             "</script>")});
    auto window = open(server.url("/app.html"));
    // JSON drops b because it is undefined and writes NaN as null; undefined arguments come back
    // as {}.
    EXPECT_EQ(first(server, "echo"), R"(ok:{"a":1,"c":null})");
    EXPECT_EQ(first(server, "none"), "ok:{}");
    EXPECT_EQ(first(server, "fail"), "err:string:it broke: <b>\"quoted\"</b>");
    ASSERT_FALSE(pages.empty());
    // The first recorded calling page is the one that made the echo call: the server URL, not
    // local, with both labels from open.
    EXPECT_EQ(pages.front().url, server.url("/app.html"));
    EXPECT_FALSE(pages.front().local);
    EXPECT_EQ(pages.front().window_label, "main");
    EXPECT_EQ(pages.front().webview_label, "main-view");
}

TEST_F(InvokeChannelTest, RefusedCheckAnswersItsTextAndNeverDispatches) {
    server.add("/app.html",
               {.body = page("<script>" + call("secret", "secret", "{}") + "</script>")});
    auto window = open(server.url("/app.html"));
    EXPECT_EQ(first(server, "secret"), "err:string:Command secret not allowed by ACL");
    EXPECT_TRUE(dispatched.empty());
}

TEST_F(InvokeChannelTest, MessagesWithoutTheKeyNeverReachTheDispatcher) {
    // Posts straight to the message handler, once without a key and once with a wrong one; the
    // test expects each promise to resolve with undefined and nothing dispatched, while the proper
    // call after them is answered, leaving exactly one "echo".
    const char* forged =
        "function forge(name, key) {"
        "  var m = {command: 'echo', payload: {}}; if (key !== undefined) m.key = key;"
        "  window.webkit.messageHandlers.shellInvoke.postMessage(JSON.stringify(m)).then("
        "    function (r) { report(name, 'reply:' + typeof r) }, function (e) { report(name, "
        "'error') });"
        "}"
        "forge('nokey'); forge('wrongkey', '00');";
    server.add("/app.html", {.body = page(std::string("<script>") + forged +
                                          call("after", "echo", "{}") + "</script>")});
    auto window = open(server.url("/app.html"));
    EXPECT_EQ(first(server, "nokey"), "reply:undefined");
    EXPECT_EQ(first(server, "wrongkey"), "reply:undefined");
    EXPECT_EQ(first(server, "after"), "ok:{}");
    EXPECT_EQ(dispatched, std::vector<std::string>{"echo"});
}

TEST_F(InvokeChannelTest, FrameOfAnotherOriginHasNoInvokeAndCannotForgeACall) {
    // Another server listens on another port, hence another origin, loaded here inside an iframe
    // of the admitted page.
    test::TestServer other;
    other.add("/frame.html",
              {.body = page("<script>report('type', typeof window.__SHELL_INVOKE__);"
                            "window.webkit.messageHandlers.shellInvoke.postMessage("
                            "  JSON.stringify({command: 'echo', payload: {}})).then("
                            "  function (r) { report('forged', 'reply:' + typeof r) },"
                            "  function (e) { report('forged', 'error') });</script>")});
    server.add("/app.html",
               {.body = page("<iframe src='" + other.url("/frame.html") + "'></iframe>")});
    auto window = open(server.url("/app.html"));
    EXPECT_EQ(first(other, "type"), "undefined");
    EXPECT_EQ(first(other, "forged"), "reply:undefined");
    // Waits for the web process to answer a script, so a message the frame posted would have
    // arrived before dispatched is checked.
    test::round_trip(window->web_view());
    EXPECT_TRUE(dispatched.empty());
}

TEST_F(InvokeChannelTest, OnlyDocumentsOfTheAdmittedOriginsGetTheScript) {
    // Same host, another port: another origin, which the engine's allow-list alone would admit.
    test::TestServer other;
    other.add("/top.html", {.body = page("<script>report('type', typeof window.__SHELL_INVOKE__);"
                                         "</script>")});
    auto window = open(other.url("/top.html"));
    EXPECT_EQ(first(other, "type"), "undefined");
    // Destroys the unadmitted window before opening the same page again.
    window.reset();

    // Admitted by its origin, the same page has it.
    auto admitted = open(other.url("/top.html"), std::vector<std::string>{other.url("")});
    // Reports accumulate on the same server, so the admitted window's answer is the second entry.
    EXPECT_TRUE(wait_until([&] { return other.reports("type").size() == 2; }));
    EXPECT_EQ(other.reports("type").back(), "object");
}

TEST_F(InvokeChannelTest, ADataDocumentInTheWindowGetsNoScript) {
    // The data: page tells what it has by where it goes next.
    const std::string data_page = "<script>location.href = '" + server.url("/seen/") +
                                  "' + typeof window.__SHELL_INVOKE__;</script>";
    auto window = open("data:text/html," + data_page);
    // Waits for either answer, so a wrong answer shows as a failed check instead of a timeout.
    EXPECT_TRUE(
        wait_until([&] { return server.saw("/seen/undefined") || server.saw("/seen/object"); }));
    EXPECT_TRUE(server.saw("/seen/undefined"));
}

TEST_F(InvokeChannelTest, OverlongAndOverdeepCallsAreRefusedAndTheNextOneIsAnswered) {
    // Posted straight to the handler: with the key the refusal is answered, without it dropped.
    const std::string raw = fmt::format(
        "function raw(name, text) {{"
        "  window.webkit.messageHandlers.shellInvoke.postMessage(text).then("
        "    function (r) {{ report(name, typeof r + ':' + r) }}, function (e) {{ report(name, "
        "'error') }});"
        "}}"
        "var head = '{{\"key\":\"{}\",\"command\":\"echo\",\"payload\":';"
        "raw('deep-raw', head + '{{\"a\":' + '['.repeat(100000) + ']'.repeat(100000) + '}}}}');"
        "raw('big-raw', head + '{{\"a\":\"' + 'x'.repeat(9 << 20) + '\"}}}}');"
        "raw('keyless', '{{\"key\":\"0\",\"command\":\"echo\",\"payload\":{{\"a\":\"' "
        "+ 'x'.repeat(16 << 20) + '\"}}}}');",
        channel->key());
    // Through the page script: as deep as the engine writes out, and past the length bound.
    const std::string deep = "var deep = 0; for (var i = 0; i < 1000; i++) deep = [deep];";
    // Both go through the page's invoke: 1000 nested arrays, and a 9 MiB string.
    const std::string big = "var big = 'x'.repeat(9 << 20);";
    server.add("/app.html",
               {.body = page("<script>" + raw + deep + big + call("deep", "echo", "{a: deep}") +
                             call("big", "echo", "{a: big}") + "</script>")});
    auto window = open(server.url("/app.html"));
    const std::string too_deep = "the arguments nest deeper than 256 levels";
    const std::string too_long = "the message is longer than 8 MiB";
    // Megabytes cross to the native side and back; slow on a loaded machine.
    const std::chrono::seconds slow(90);
    // A raw post with the key gets the refusal as a string reply wrapped by err_envelope; the
    // keyless post gets undefined.
    EXPECT_EQ(first(server, "deep-raw", slow), "string:" + err_envelope(too_deep));
    EXPECT_EQ(first(server, "big-raw", slow), "string:" + err_envelope(too_long));
    EXPECT_EQ(first(server, "keyless", slow), "undefined:undefined");
    EXPECT_EQ(first(server, "deep", slow), "err:string:" + too_deep);
    EXPECT_EQ(first(server, "big", slow), "err:string:" + too_long);
    // No refused message reaches the dispatcher.
    EXPECT_TRUE(dispatched.empty());

    // The next call is answered as usual.
    ASSERT_TRUE(window->evaluate(call("after", "echo", "{a: [[[[0]]]]}")));
    EXPECT_EQ(first(server, "after", slow), R"(ok:{"a":[[[[0]]]]})");
}

TEST_F(InvokeChannelTest, ThePagesPrototypesDoNotChangeTheAnswer) {
    // The page's own accessors for the reply's names, and a boxed string among the arguments:
    // the page gets the command's result as JSON gives it all the same.
    const std::string traps =
        "['ok', 'err'].forEach(function (n) {"
        "  Object.defineProperty(Object.prototype, n, {configurable: true,"
        "    get: function () { return 'trapped'; }, set: function () {}});"
        "});";
    server.add("/app.html", {.body = page("<script>" + traps +
                                          call("ok", "echo", "{a: 1, text: new String('boxed')}") +
                                          call("err", "fail", "{}") + "</script>")});
    auto window = open(server.url("/app.html"));
    EXPECT_EQ(first(server, "ok"), R"(ok:{"a":1,"text":"boxed"})");
    EXPECT_EQ(first(server, "err"), "err:string:it broke: <b>\"quoted\"</b>");
}

TEST_F(InvokeChannelTest, GlobalCannotBeReplacedByThePage) {
    server.add("/app.html",
               {.body = page("<script>"
                             "try { window.__SHELL_INVOKE__ = 1 } catch (e) {}"
                             "try { delete window.__SHELL_INVOKE__ } catch (e) {}"
                             "report('kept', typeof window.__SHELL_INVOKE__.invoke);"
                             "report('frozen', Object.isFrozen(window.__SHELL_INVOKE__));"
                             "</script>")});
    auto window = open(server.url("/app.html"));
    EXPECT_EQ(first(server, "kept"), "function");
    EXPECT_EQ(first(server, "frozen"), "true");
}

}  // namespace
}  // namespace shell::webview
