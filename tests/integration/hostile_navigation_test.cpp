// Hostile pages and frames through the real program and the real web view: what a page, a frame
// of another origin or a download can make the desktop do without the user. Nothing outside the
// application opens without the user's own action (and the browser only a few times without
// one), a blank new window never replaces the application, a download never removes or replaces
// a file it did not make, and the web data stays private to the user.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tests/support/attachment.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/page_steps_test.hpp"
#include "tests/support/wait.hpp"

namespace vexa::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view identifier = "com.vexa.client";

std::string names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.insert(entry.path().filename().string());
    return fmt::format("{}", fmt::join(names, ", "));
}

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

class HostileTest : public PageStepsTest {
  protected:
    // Starts the session; `before` runs once the home exists and before the program starts.
    void start(SessionOptions options = {}, const std::function<void()>& before = {}) {
        ASSERT_NO_FATAL_FAILURE(open(std::move(options)));
        // The recorder stands in for every program the desktop would start for these schemes.
        ASSERT_NO_FATAL_FAILURE(record_urls({"ssh", "smb", "ftp", "foo"}));
        serve_steps();
        if (before) before();
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NO_FATAL_FAILURE(wait_for_page());
        doc = page.value("doc", "");
    }

    bool has_line(std::string_view text) {
        auto lines = program().lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    // Waits for the program's line, or for the recorder to hear of href (which fails).
    void expect_refused(const std::string& line, const std::string& href) {
        auto recorded = [&] {
            auto urls = recorder->urls();
            return std::find(urls.begin(), urls.end(), href) != urls.end();
        };
        wait_until([&] { return has_line(line) || recorded(); }, step_deadline);
        EXPECT_TRUE(has_line(line)) << program().output_text();
        EXPECT_FALSE(recorded());
    }

    // A route that answers an attachment of that file name.
    std::string offer(const std::string& path, const std::string& filename) {
        return offer_attachment(app(), path, fmt::format("attachment; filename=\"{}\"", filename));
    }

    // The page, with no click, loads these routes in hidden frames at once.
    void download_in_frames(const std::vector<std::string>& routes) {
        ASSERT_NO_FATAL_FAILURE(step(
            fmt::format("{}.forEach(function (src) {{ var f = document.createElement('iframe'); "
                        "f.style.display = 'none'; f.src = src; document.body.appendChild(f); }});",
                        nlohmann::json(routes).dump())));
    }
};

// Frames, timers and scripts of any origin try to start the desktop's programs for schemes
// other than http(s); without the user's own action nothing opens, and each attempt says so.
TEST_F(HostileTest, OtherSchemesOpenNothingWithoutTheUsersAction) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string frame_route = "/hostile-frame";
    // A frame of another origin (localhost, where the application is 127.0.0.1).
    app().set_route(frame_route, Route{200, "text/html; charset=utf-8",
                                       "<script>location.href = 'foo:--help';</script>"});
    struct Case {
        std::string name;
        std::string href;
        std::string js;
    };
    const std::vector<Case> cases = {
        {"hidden frame", "ssh://host",
         "var f = document.createElement('iframe'); f.style.display = 'none'; "
         "f.src = 'ssh://host'; document.body.appendChild(f);"},
        {"timer", "smb://server/share",
         "setTimeout(function () { location.href = 'smb://server/share'; }, 10);"},
        {"frame of another origin", "foo:--help",
         fmt::format("var f = document.createElement('iframe'); f.src = {}; "
                     "document.body.appendChild(f);",
                     js_string(fmt::format("http://localhost:{}{}", app().port(), frame_route)))},
        {"script's click on a link", "mailto:someone@example.test",
         "follow('mailto:someone@example.test');"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(step(c.js));
        expect_refused(fmt::format("not opening {} without a user's action", c.href), c.href);
        ASSERT_NO_FATAL_FAILURE(expect_page_stayed());
    }

    // The user's own click on such a link still opens it.
    ASSERT_NO_FATAL_FAILURE(find_shown_window(step_deadline));
    ASSERT_NO_FATAL_FAILURE(on_click("follow('ssh://host/clicked');"));
    EXPECT_TRUE(recorder->wait_for_url("ssh://host/clicked", step_deadline))
        << program().output_text();
    EXPECT_EQ(recorder->urls(), std::vector<std::string>{"ssh://host/clicked"});
}

// One click, and the page's handler opens frames and windows of other schemes by the dozen:
// the user's action opens one of them, the others nothing.
TEST_F(HostileTest, OneClickOpensOneThing) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(find_shown_window(step_deadline));
    ASSERT_NO_FATAL_FAILURE(
        on_click("for (var i = 0; i < 5; ++i) { var f = document.createElement('iframe'); "
                 "f.src = 'ssh://host/' + i; document.body.appendChild(f); }"
                 "for (var j = 0; j < 3; ++j) window.open('ftp://host/' + j);"
                 "report({event: 'asked', doc: window.docId});"));
    auto refused = [&] {
        auto lines = program().lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("the user's action opened something already") != std::string::npos;
        });
    };
    wait_until([&] { return refused() >= 7 || recorder->urls().size() > 1; }, step_deadline);
    EXPECT_EQ(refused(), 7) << program().output_text();
    // Which of them that is depends on the order the engine asks in.
    EXPECT_TRUE(wait_until([&] { return !recorder->urls().empty(); }, step_deadline))
        << program().output_text();
    auto opened = recorder->urls();
    ASSERT_EQ(opened.size(), 1u) << fmt::format("{}", fmt::join(opened, ", "));
    EXPECT_TRUE(opened[0].starts_with("ssh://host/") || opened[0].starts_with("ftp://host/"))
        << opened[0];

    // The next click opens again.
    ASSERT_NO_FATAL_FAILURE(on_click("follow('smb://server/next');"));
    EXPECT_TRUE(recorder->wait_for_url("smb://server/next", step_deadline))
        << program().output_text();
}

// A page that sends itself to other origins by script, again and again, opens the browser only
// up to the limit (3 a minute); the user's clicks still open it past the limit.
TEST_F(HostileTest, ScriptedHandOffsToTheBrowserStopAtTheLimit) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto elsewhere = [&](std::string_view what) {
        return fmt::format("http://localhost:{}/elsewhere?{}", app().port(), what);
    };
    std::vector<std::string> expected;
    for (int i = 1; i <= 3; ++i) {
        auto target = elsewhere(std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(step(fmt::format("location.href = {};", js_string(target))));
        ASSERT_TRUE(recorder->wait_for_url(target, step_deadline)) << program().output_text();
        expected.push_back(target);
    }
    auto over = elsewhere("4");
    ASSERT_NO_FATAL_FAILURE(step(fmt::format("location.href = {};", js_string(over))));
    auto line =
        fmt::format("not opening {} in the browser: too many without a user's action", over);
    wait_until([&] { return has_line(line) || recorder->urls().size() > expected.size(); },
               step_deadline);
    EXPECT_TRUE(has_line(line)) << program().output_text();
    EXPECT_EQ(recorder->urls(), expected);
    ASSERT_NO_FATAL_FAILURE(expect_page_stayed());

    ASSERT_NO_FATAL_FAILURE(find_shown_window(step_deadline));
    auto clicked = elsewhere("clicked");
    ASSERT_NO_FATAL_FAILURE(on_click(fmt::format("follow({});", js_string(clicked))));
    EXPECT_TRUE(recorder->wait_for_url(clicked, step_deadline)) << program().output_text();
}

// window.open() with no URL or a blank one, and a "_blank" link to about:blank, are new-window
// requests for a blank page: refused, and the application stays in the window.
TEST_F(HostileTest, ABlankNewWindowNeverReplacesTheApplication) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(find_shown_window(step_deadline));
    const std::vector<std::string> requests = {
        "window.open()",
        "window.open('about:blank')",
        "window.open('', 'named')",
        "follow('about:blank', '_blank')",
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request);
        app().clear_logs();
        // The engine hands the request over before the script goes on to report.
        ASSERT_NO_FATAL_FAILURE(
            on_click(request + "; report({event: 'asked', doc: window.docId});"));
        ASSERT_TRUE(app().wait_for_report([](const auto& r) { return is_event(r, "asked"); },
                                          step_deadline))
            << program().output_text();
        ASSERT_NO_FATAL_FAILURE(expect_page_stayed());
    }
    EXPECT_EQ(x11->find_window("vexa"), window);
    EXPECT_EQ(recorder->urls(), std::vector<std::string>{});
}

// With no Downloads entry the file goes to the home folder, where a page must not be able to
// delete or replace a file by offering a download of its name, nor two downloads clash.
TEST_F(HostileTest, DownloadsWithoutADownloadsFolderNeverTouchAFileThere) {
    fs::path home;
    ASSERT_NO_FATAL_FAILURE(start(SessionOptions{.downloads = std::optional<fs::path>{}}, [&] {
        home = session->home().home();
        write_file(home / "victim.txt", "mine\n");
    }));
    auto victim = offer("/dl/victim", "victim.txt");
    auto first = offer("/dl/twin-1", "twin.txt");
    auto second = offer("/dl/twin-2", "twin.txt");
    ASSERT_NO_FATAL_FAILURE(download_in_frames({"/dl/victim", "/dl/twin-1", "/dl/twin-2"}));
    auto landed = [&] {
        auto a = read_file(home / "twin.txt");
        auto b = read_file(home / "twin (2).txt");
        return read_file(home / "victim (2).txt") == victim &&
               ((a == first && b == second) || (a == second && b == first));
    };
    EXPECT_TRUE(wait_until(landed, step_deadline)) << names_in(home) << "\n"
                                                   << program().output_text();
    EXPECT_EQ(read_file(home / "victim.txt"), "mine\n") << names_in(home);
}

// In the Downloads folder a link whose target is missing is a taken name too: writing through it
// would make a file wherever it points.
TEST_F(HostileTest, ADownloadNeverWritesThroughALinkInDownloads) {
    fs::path downloads, outside;
    ASSERT_NO_FATAL_FAILURE(start({}, [&] {
        downloads = session->home().default_downloads();
        outside = session->home().home() / "outside.txt";
        fs::create_directories(downloads);
        fs::create_symlink(outside, downloads / "link.txt");
        write_file(downloads / "kept.txt", "mine\n");
    }));
    auto link = offer("/dl/link", "link.txt");
    auto kept = offer("/dl/kept", "kept.txt");
    ASSERT_NO_FATAL_FAILURE(download_in_frames({"/dl/link", "/dl/kept"}));
    auto landed = [&] {
        return read_file(downloads / "link (2).txt") == link &&
               read_file(downloads / "kept (2).txt") == kept;
    };
    EXPECT_TRUE(wait_until(landed, step_deadline)) << names_in(downloads) << "\n"
                                                   << program().output_text();
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_TRUE(fs::is_symlink(downloads / "link.txt"));
    EXPECT_EQ(read_file(downloads / "kept.txt"), "mine\n");
}

// The website data (cookies included) and the caches are the user's alone, also where an earlier
// run left the data folder open to others.
TEST_F(HostileTest, WebDataFoldersArePrivateAfterAPageLoad) {
    fs::path data, cache;
    ASSERT_NO_FATAL_FAILURE(start({}, [&] {
        data = session->home().data() / identifier;
        cache = session->home().cache() / identifier;
        fs::create_directories(data);
        fs::permissions(data, fs::perms(0755));
    }));
    // A cookie the page sets is written to the cookie database inside the data folder.
    ASSERT_NO_FATAL_FAILURE(step("document.cookie = 'probe=1; max-age=3600';"));
    EXPECT_TRUE(wait_until([&] { return fs::exists(data / "cookies.sqlite"); }, step_deadline))
        << names_in(data);
    EXPECT_EQ(mode_of(data), 0700u) << data;
    EXPECT_EQ(mode_of(cache), 0700u) << cache;
}

}  // namespace
}  // namespace vexa::testing
