#include "shell/webview/webview_window.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "harness.hpp"

namespace shell::webview {
namespace {

using test::page;
using test::wait_until;

// Each test gets its own temporary folder, test server and web context.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        context = test::make_context(
            dir.path(), {{"/index.html", "<title>front</title><p>front"}, {"/style.css", "p{}"}});
        ASSERT_TRUE(context);
    }

    // Baseline options. The width and height become the web view's inner size, as the size test
    // checks.
    WindowOptions options(std::string first_url) {
        WindowOptions o;
        o.label = "main";
        o.webview_label = "main";
        o.title = "vexa test";
        o.width = 640;
        o.height = 480;
        o.first_url = std::move(first_url);
        o.download_dir = dir.path();
        return o;
    }

    // On failure the error text is recorded and nullptr is returned, so callers follow with
    // ASSERT_TRUE(window).
    std::unique_ptr<WebViewWindow> open(WindowOptions o) {
        auto window = WebViewWindow::create(*context, std::move(o));
        EXPECT_TRUE(window) << (window ? "" : window.error().text());
        return window ? std::move(*window) : nullptr;
    }

    // Values the page scripts sent under report(name, ...), in arrival order.
    std::vector<std::string>& reports(const std::string& name) {
        return const_cast<std::vector<std::string>&>(server.reports(name));
    }

    // Members are destroyed in reverse order, so the context goes first while the folder it serves
    // from still exists.
    test::TempDir dir;
    test::TestServer server;
    std::unique_ptr<WebContext> context;
};

// Null when the view has no main resource yet.
WebKitURIResponse* main_response(WebKitWebView* view) {
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
    return resource ? webkit_web_resource_get_response(resource) : nullptr;
}

// Each URL is loaded in turn and checked once loading has finished. The root resolves to
// index.html and a missing asset answers 404, whose type is not checked.
TEST_F(WindowTest, AssetSchemeServesPagesWithTheirTypeAndMissesWith404) {
    struct Case {
        const char* url;
        guint status;
        const char* mime;
    };
    const Case cases[] = {
        {"app://localhost/", 200, "text/html"},
        {"app://localhost/style.css", 200, "text/css"},
        {"app://localhost/missing.js", 404, nullptr},
    };
    auto window = open(options("app://localhost/index.html"));
    ASSERT_TRUE(window);
    for (const auto& c : cases) {
        // The flag is local to each pass, so the handler is disconnected before the pass ends;
        // otherwise a later load would write through a pointer to a dead bool.
        bool finished = false;
        auto id =
            g_signal_connect(window->web_view(), "load-changed",
                             G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer flag) {
                                 if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                             }),
                             &finished);
        webkit_web_view_load_uri(window->web_view(), c.url);
        ASSERT_TRUE(wait_until([&] { return finished; })) << c.url;
        g_signal_handler_disconnect(window->web_view(), id);
        WebKitURIResponse* response = main_response(window->web_view());
        ASSERT_NE(response, nullptr) << c.url;
        EXPECT_EQ(webkit_uri_response_get_status_code(response), c.status) << c.url;
        if (c.mime) {
            EXPECT_STREQ(webkit_uri_response_get_mime_type(response), c.mime) << c.url;
        }
    }
    // A 404 page still commits, so the committed URL is the last one loaded.
    EXPECT_EQ(window->committed_url(), "app://localhost/missing.js");
}

TEST_F(WindowTest, OpensWithItsTitleAndInnerSize) {
    auto window = open(options("app://localhost/index.html"));
    ASSERT_TRUE(window);
    EXPECT_STREQ(gtk_window_get_title(window->gtk_window()), "vexa test");
    GtkWidget* view = GTK_WIDGET(window->web_view());
    // The view gets its size only after GTK lays it out, so the check polls rather than reading
    // once.
    EXPECT_TRUE(wait_until([&] {
        return gtk_widget_get_allocated_width(view) == 640 &&
               gtk_widget_get_allocated_height(view) == 480;
    })) << gtk_widget_get_allocated_width(view)
        << "x" << gtk_widget_get_allocated_height(view);
}

// The script marks window.early only if the document is still loading, so "at-start" proves it ran
// at document start. The iframe reporting "undefined" proves it did not run there.
TEST_F(WindowTest, MainFrameScriptRunsAtDocumentStartInTheTopFrameOnly) {
    server.add("/top.html", {.body = page("<script>report('top', String(window.early))</script>"
                                          "<iframe src='/frame.html'></iframe>")});
    server.add("/frame.html",
               {.body = page("<script>report('frame', String(window.early))</script>")});
    auto o = options(server.url("/top.html"));
    o.main_frame_scripts = {
        "window.early = document.readyState === 'loading' ? 'at-start' : 'late';"};
    std::vector<std::string> asked;
    // Records each main-frame target and allows all of them.
    o.on_navigation = [&asked](const url::Url& target, const NavigationInfo&) {
        asked.push_back(target.path());
        return true;
    };
    auto window = open(std::move(o));
    ASSERT_TRUE(wait_until([&] { return !reports("top").empty() && !reports("frame").empty(); }));
    EXPECT_EQ(reports("top"), std::vector<std::string>{"at-start"});
    EXPECT_EQ(reports("frame"), std::vector<std::string>{"undefined"});
    // The iframe loads without asking the main-frame hook.
    EXPECT_EQ(asked, std::vector<std::string>{"/top.html"});
}

// The cookie is set and navigation starts at once, without waiting for the store. Even so, the
// very first request the server sees carries the cookie, and the store's callback still reports
// success afterwards.
TEST_F(WindowTest, CookieSetBeforeNavigateGoesWithTheFirstRequest) {
    server.add("/signed-in.html", {.body = page("hello")});
    auto window = open(options("about:blank"));
    ASSERT_TRUE(window);
    Cookie cookie{
        .name = "vexa_desktop", .value = "1", .domain = "127.0.0.1", .path = "/", .max_age = 3600};
    std::optional<Result<>> stored;
    window->set_cookie(cookie, [&](Result<> r) { stored = std::move(r); });
    auto target = url::Url::parse(server.url("/signed-in.html"));
    ASSERT_TRUE(target);
    ASSERT_TRUE(window->navigate(*target));
    ASSERT_TRUE(wait_until([&] { return server.saw("/signed-in.html"); }));
    // front() is the first request the server received, so no earlier request went out without the
    // cookie.
    EXPECT_EQ(server.requests().front().first, "/signed-in.html");
    EXPECT_NE(server.requests().front().second.find("vexa_desktop=1"), std::string::npos)
        << server.requests().front().second;
    ASSERT_TRUE(wait_until([&] { return stored.has_value(); }));
    EXPECT_TRUE(*stored) << stored->error().text();
}

// Each cookie settles its callback exactly once. A refusal by the store names the cookie and its
// domain, and a cookie missing its name or domain is refused with its own message.
TEST_F(WindowTest, ACookieSettlesOnceWithTheStoresOwnAnswer) {
    auto window = open(options("about:blank"));
    ASSERT_TRUE(window);
    struct Case {
        Cookie cookie;
        std::string error;  // empty: stored
    };
    const std::vector<Case> cases = {
        {{.name = "kept", .value = "1", .domain = "127.0.0.1", .max_age = 3600}, ""},
        {{.name = "secure", .value = "2", .domain = "localhost", .max_age = 3600, .secure = true},
         ""},
        // The store keeps no cookie for a public suffix, nor one that has expired already.
        {{.name = "suffix", .value = "3", .domain = "arpa", .max_age = 3600},
         "the cookie store refused the cookie suffix for arpa"},
        {{.name = "spent", .value = "4", .domain = "127.0.0.1", .max_age = 0},
         "the cookie store refused the cookie spent for 127.0.0.1"},
        {{.name = "", .value = "5", .domain = "127.0.0.1"}, "a cookie needs a name and a domain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cookie.name);
        // Counts callback calls; the test checks for exactly one after the outcome arrives.
        int settled = 0;
        std::optional<Result<>> outcome;
        window->set_cookie(c.cookie, [&](Result<> r) {
            ++settled;
            outcome = std::move(r);
        });
        ASSERT_TRUE(wait_until([&] { return outcome.has_value(); }));
        if (c.error.empty()) {
            EXPECT_TRUE(*outcome) << outcome->error().text();
        } else {
            ASSERT_FALSE(*outcome);
            EXPECT_EQ(outcome->error().text(), c.error);
        }
        EXPECT_EQ(settled, 1);
    }
}

// The page redirects to /blocked and the hook refuses it. 300 ms later the page reports its own
// path, which must still be /start.html, and the hook must have been asked about both targets.
TEST_F(WindowTest, NavigationHookCancelsAndThePageStays) {
    server.add("/start.html",
               {.body = page("<script>location.href = '/blocked';"
                             "setTimeout(function () { report('stayed', location.pathname) }, 300);"
                             "</script>")});
    std::vector<std::string> asked;
    auto o = options(server.url("/start.html"));
    o.on_navigation = [&asked](const url::Url& target, const NavigationInfo&) {
        asked.push_back(target.path());
        return target.path() != "/blocked";
    };
    auto window = open(std::move(o));
    ASSERT_TRUE(wait_until([&] { return !reports("stayed").empty(); }));
    EXPECT_EQ(reports("stayed"), std::vector<std::string>{"/start.html"});
    EXPECT_EQ(asked, (std::vector<std::string>{"/start.html", "/blocked"}));
    EXPECT_EQ(window->committed_url(), server.url("/start.html"));
}

// A target=_blank link and window.open both reach on_new_window once each. Refuse makes
// window.open return null, adds no toplevel window and sends no request for either target.
TEST_F(WindowTest, BlankLinksAndWindowOpenReachTheHookOnceAndOpenNothing) {
    server.add("/opener.html",
               {.body = page("<a id='a' target='_blank' href='/by-link'>x</a><script>"
                             "document.getElementById('a').click();"
                             "report('opened', String(window.open('/by-script')));"
                             "</script>")});
    std::vector<std::string> asked;
    auto o = options(server.url("/opener.html"));
    o.on_new_window = [&asked](const url::Url& target, const WindowFeatures&,
                               const NavigationInfo&) {
        asked.push_back(target.path());
        return NewWindowAnswer::Refuse;
    };
    auto window = open(std::move(o));
    ASSERT_TRUE(window);
    // Lets page script open windows without a user gesture, so window.open reaches the hook.
    webkit_settings_set_javascript_can_open_windows_automatically(
        webkit_web_view_get_settings(window->web_view()), TRUE);
    // Counts toplevel windows now, to check afterwards that refusing added none.
    GList* before = gtk_window_list_toplevels();
    const auto toplevels = g_list_length(before);
    g_list_free(before);
    ASSERT_TRUE(wait_until([&] { return !reports("opened").empty() && asked.size() >= 2; }));
    test::round_trip(window->web_view());
    // The test does not fix the order of the two hook calls, so they are sorted before comparing.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"/by-link", "/by-script"}));
    EXPECT_EQ(reports("opened"), std::vector<std::string>{"null"});
    GList* after = gtk_window_list_toplevels();
    EXPECT_EQ(g_list_length(after), toplevels);
    g_list_free(after);
    EXPECT_FALSE(server.saw("/by-link"));
    EXPECT_FALSE(server.saw("/by-script"));
}

// The server sends the file as an attachment named report.pdf. The handler sees the proposed
// destination, the download folder plus that name, and redirects it. The finished event and the
// file's content must show the chosen path.
TEST_F(WindowTest, DownloadGoesWhereTheHandlerChose) {
    server.add("/file",
               {.content_type = "application/pdf",
                .body = "%PDF-1.4 test",
                .headers = {{"Content-Disposition", "attachment; filename=\"report.pdf\""}}});
    server.add("/links.html", {.body = page("<script>location.href = '/file'</script>")});
    const auto chosen = dir.path() / "chosen.pdf";
    std::vector<std::string> proposed;
    std::optional<DownloadFinished> finished;
    auto o = options(server.url("/links.html"));
    o.on_download = [&](DownloadEvent& event) {
        // DownloadRequested lets the handler rewrite the destination in place; any other event is
        // taken to be DownloadFinished.
        if (auto* requested = std::get_if<DownloadRequested>(&event)) {
            proposed.push_back(requested->destination.string());
            requested->destination = chosen;
        } else {
            finished = std::get<DownloadFinished>(event);
        }
        return true;
    };
    auto window = open(std::move(o));
    ASSERT_TRUE(wait_until([&] { return finished.has_value(); }));
    EXPECT_EQ(proposed, std::vector<std::string>{(dir.path() / "report.pdf").string()});
    EXPECT_TRUE(finished->success);
    EXPECT_EQ(finished->url, server.url("/file"));
    EXPECT_EQ(finished->path, chosen);
    std::ifstream in(chosen);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "%PDF-1.4 test");
}

// A name that is taken by the time the engine would write (another program made the file after
// the handler looked) is never the engine's to replace or to clean up: the shell asks again.
TEST_F(WindowTest, ADownloadNeverReplacesOrRemovesAFileThatIsThere) {
    // The file at "there" already exists with "mine" in it. The first answer names it, the shell
    // asks a second time, and the second answer is free.
    server.add("/file",
               {.content_type = "application/pdf",
                .body = "%PDF-1.4 test",
                .headers = {{"Content-Disposition", "attachment; filename=\"report.pdf\""}}});
    server.add("/links.html", {.body = page("<script>location.href = '/file'</script>")});
    const auto there = dir.path() / "there.pdf";
    const auto free_name = dir.path() / "free.pdf";
    {
        std::ofstream out(there);
        out << "mine";
    }
    int asked = 0;
    std::optional<DownloadFinished> finished;
    auto o = options(server.url("/links.html"));
    o.on_download = [&](DownloadEvent& event) {
        if (auto* requested = std::get_if<DownloadRequested>(&event)) {
            // The first request gets the existing file and every later one gets the free name.
            requested->destination = ++asked == 1 ? there : free_name;
        } else {
            finished = std::get<DownloadFinished>(event);
        }
        return true;
    };
    auto window = open(std::move(o));
    ASSERT_TRUE(wait_until([&] { return finished.has_value(); }));
    // Exactly two requests: the taken name and the free one.
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(finished->success);
    EXPECT_EQ(finished->path, free_name);
    auto content = [](const std::filesystem::path& p) {
        std::ifstream in(p);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // The existing file keeps its content, and the download lands only in the free file.
    EXPECT_EQ(content(there), "mine");
    EXPECT_EQ(content(free_name), "%PDF-1.4 test");
}

// Runs once with the close prevented and once without. Preventing keeps the window shown and not
// destroyed; without it a Destroyed event follows and is_destroyed turns true.
TEST_F(WindowTest, CloseRequestKeepsTheWindowOnlyWhenPrevented) {
    for (bool prevent : {true, false}) {
        std::vector<WindowEventKind> seen;
        auto o = options("app://localhost/index.html");
        o.on_event = [&](WindowEvent& event) {
            seen.push_back(event.kind);
            if (event.kind == WindowEventKind::CloseRequested && prevent) event.prevent_close();
        };
        auto window = open(std::move(o));
        ASSERT_TRUE(window);
        // gtk_window_close asks to close the window as a user's close would, which raises
        // CloseRequested.
        gtk_window_close(window->gtk_window());
        auto has = [&](WindowEventKind kind) {
            return std::find(seen.begin(), seen.end(), kind) != seen.end();
        };
        ASSERT_TRUE(wait_until([&] { return has(WindowEventKind::CloseRequested); }));
        test::round_trip(window->web_view());
        EXPECT_EQ(window->is_destroyed(), !prevent);
        EXPECT_EQ(has(WindowEventKind::Destroyed), !prevent);
        if (prevent) {
            EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window->gtk_window())));
        }
    }
}

}  // namespace
}  // namespace shell::webview
