// Bad input through the real program, one row per case: page calls with missing keys, wrong
// kinds and megabyte texts, a deep link with 10,000 query pairs, window-state files that are cut
// short or empty, and a Downloads folder that is missing or read-only. Each gives its clear
// answer and leaves nothing changed that it should not.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "shell/support/url.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/page_calls_test.hpp"
#include "tests/support/peer_thread.hpp"
#include "tests/support/wait.hpp"

namespace vexa::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kDeadline = 20s;
const std::vector<std::string> kDefaultMenu = {"Open vexa",          "-", "New Chat", "-",
                                               "Check for Updates…", "-", "Quit vexa"};
const std::string kInvoke = "window.__SHELL_INVOKE__.invoke";
// A JavaScript expression for a text of 1 MiB.
const std::string kMiBOf = "'{}'.repeat(1 << 20)";

std::string names_in(const fs::path& folder) {
    std::string names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names += "\"" + entry.path().filename().string() + "\" ";
    return "in the folder: " + names;
}

class BadPageInputTest : public PageCallsTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_driven());
        ASSERT_NO_FATAL_FAILURE(find_window(kDeadline));
        // No window has the focus, so notifications are shown.
        ASSERT_TRUE(x11->focus(0));
        ASSERT_TRUE(wait_until([&] { return call("document.hasFocus()").value == false; }, 10s));
        auto tray = session->tray_menu();
        ASSERT_TRUE(tray) << tray.error().text();
        menu = std::move(*tray);
        auto layout = wait_for_labels(kDefaultMenu);
        ASSERT_TRUE(layout) << layout.error().text();
    }

    shell::Result<std::vector<DbusMenuEntry>> wait_for_labels(
        const std::vector<std::string>& labels) {
        return menu->wait_for_layout(
            [&](const std::vector<DbusMenuEntry>& e) { return labels_of(e) == labels; },
            deadline_in(10s));
    }

    NotificationServer& server() { return *session->notifications(); }

    std::unique_ptr<DbusmenuClient> menu;
};

TEST_F(BadPageInputTest, RefusedCallsAnswerTheirErrorAndChangeNothing) {
    struct Row {
        std::string call, error;
    };
    const auto args = [](const char* command, const char* key) {
        return fmt::format("invalid args `{}` for command `{}`: ", key, command);
    };
    const std::string huge_label = fmt::format(fmt::runtime(kMiBOf), "L");
    const std::vector<Row> rows = {
        {kInvoke + "('set_badge', {count: {}})",
         args("set_badge", "count") + "invalid type: map, expected u32"},
        {kInvoke + "('set_badge', {count: [3]})",
         args("set_badge", "count") + "invalid type: sequence, expected u32"},
        {kInvoke + "('set_badge', {count: true})",
         args("set_badge", "count") + "invalid type: boolean `true`, expected u32"},
        {kInvoke + "('set_tray_menu', {decisions: true})",
         args("set_tray_menu", "labels") + "command set_tray_menu missing required key labels"},
        {kInvoke + "('set_tray_menu', {labels: {open: 'Changed'}})",
         args("set_tray_menu", "decisions") +
             "command set_tray_menu missing required key decisions"},
        // A megabyte label in a call refused for another argument is not stored either.
        {kInvoke + "('set_tray_menu', {labels: {open: " + huge_label + "}, decisions: 'yes'})",
         args("set_tray_menu", "decisions") + "invalid type: string \"yes\", expected a boolean"},
        {kInvoke + "('notify', {title: ['t'], body: ''})",
         args("notify", "title") + "invalid type: sequence, expected a string"},
        {kInvoke + "('notify', {title: " + fmt::format(fmt::runtime(kMiBOf), "t") + ", body: {}})",
         args("notify", "body") + "invalid type: map, expected a string"},
        {kInvoke + "('notify', {title: 't', body: '', path: {}})",
         args("notify", "path") + "invalid type: map, expected a string"},
        {kInvoke + "('restart_to_update', {junk: " + fmt::format(fmt::runtime(kMiBOf), "j") + "})",
         "no update is waiting"},
    };
    auto before = menu->layout(deadline_in(10s));
    ASSERT_TRUE(before) << before.error().text();
    const size_t shown_before = server().notifications().size();
    for (const auto& row : rows) {
        auto outcome = call(row.call);
        EXPECT_FALSE(outcome.ok) << row.call.substr(0, 200) << ": " << outcome.describe();
        EXPECT_EQ(outcome.value, row.error) << row.call.substr(0, 200);
    }
    // Nothing changed: the same menu, no notification, no update, and the program answers.
    auto after = menu->layout(deadline_in(10s));
    ASSERT_TRUE(after) << after.error().text();
    EXPECT_EQ(labels_of(*after), kDefaultMenu);
    EXPECT_EQ(ids_of(*after), ids_of(*before));
    auto pending = call(kInvoke + "('update_ready', {junk: [1, {}]})");
    EXPECT_TRUE(pending.ok && pending.value.is_null()) << pending.describe();
    auto next = call("window.vexaDesktop.notify('after the refusals', '', null)");
    EXPECT_TRUE(next.ok) << next.describe();
    ASSERT_TRUE(server().wait_for_notifications(shown_before + 1, kDeadline));
    EXPECT_EQ(server().notifications()[shown_before].summary, "after the refusals");
}

TEST_F(BadPageInputTest, MegabyteTextsAreCutAndShown) {
    const size_t shown_before = server().notifications().size();
    auto shown = call(fmt::format("window.vexaDesktop.notify({}, {}, null)",
                                  fmt::format(fmt::runtime(kMiBOf), "a"),
                                  fmt::format(fmt::runtime(kMiBOf), "b")));
    EXPECT_TRUE(shown.ok && shown.value.is_null()) << shown.describe();
    ASSERT_TRUE(server().wait_for_notifications(shown_before + 1, kDeadline));
    const auto n = server().notifications()[shown_before];
    EXPECT_EQ(n.summary, std::string(300, 'a'));
    EXPECT_EQ(n.body, std::string(300, 'b'));

    auto set = call(fmt::format("window.vexaDesktop.setTrayMenu({{open: {}, quit: {}}}, false)",
                                fmt::format(fmt::runtime(kMiBOf), "L"),
                                fmt::format(fmt::runtime(kMiBOf), "Q")));
    EXPECT_TRUE(set.ok && set.value.is_null()) << set.describe();
    std::vector<std::string> cut = kDefaultMenu;
    cut.front() = std::string(60, 'L');
    cut.back() = std::string(60, 'Q');
    auto layout = wait_for_labels(cut);
    EXPECT_TRUE(layout) << layout.error().text();
}

// A second launch whose link carries 10,000 query pairs: one callback load, with only the
// OAuth pairs, in order, and the desktop marker.
TEST(BadDeepLinkTest, TenThousandQueryPairsGiveOneCallbackWithTheKeptPairs) {
    auto started = DesktopSession::start();
    ASSERT_TRUE(started) << started.error().text();
    auto& session = **started;
    ASSERT_TRUE(session.wait_for_bridge_page()) << session.program().output_text();

    std::string link = "vexa://gmail/callback?";
    std::vector<std::pair<std::string, std::string>> kept;
    for (int i = 0; i < 10000; ++i) {
        std::pair<std::string, std::string> pair{fmt::format("k{}", i % 10), "v"};
        if (i % 1000 == 0) pair = {"code", fmt::format("c{}", i)};
        if (i % 1000 == 500) pair = {"state", fmt::format("s{}", i)};
        if (i == 4321) pair = {"scope", "email profile"};
        if (i == 9999) pair = {"error", "access_denied"};
        if (pair.first.size() > 2) kept.push_back(pair);
        link += (i ? "&" : "") + pair.first + "=" + shell::url::form_urlencoded_encode(pair.second);
    }
    const std::string expected = shell::url::form_urlencoded_serialize(kept) + "&via=desktop";
    const auto is_callback = [](const RequestRecord& r) { return r.path == "/api/gmail/callback"; };

    auto status = session.second_launch({link});
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_TRUE(status->exited && status->code == 0);
    auto flood = session.app().wait_for_request(
        [&](const RequestRecord& r) { return is_callback(r) && r.query == expected; }, kDeadline);
    ASSERT_TRUE(flood) << session.program().output_text();

    // A later link's load comes after anything the first one could still cause.
    ASSERT_TRUE(session.second_launch({"vexa://gmail/callback?state=later"}));
    ASSERT_TRUE(session.app().wait_for_request(
        [&](const RequestRecord& r) {
            return is_callback(r) && r.query == "state=later&via=desktop";
        },
        kDeadline));
    int callbacks = 0;
    for (const auto& r : session.app().requests())
        if (is_callback(r) && r.query != "state=later&via=desktop") ++callbacks;
    EXPECT_EQ(callbacks, 1);
}

// Window-state files that cannot be read as a state (garbage and a directory are covered with
// the window state's own tests): one line, the default size, and the program runs.
struct StateFileRow {
    const char* name;
    std::string content;
};

class BadStateFileTest : public DesktopTest, public ::testing::WithParamInterface<StateFileRow> {};

TEST_P(BadStateFileTest, StartsWithOneLineAndTheDefaultSize) {
    ASSERT_NO_FATAL_FAILURE(open());
    const fs::path file = session->home().config() / "com.vexa.client" / ".window-state.json";
    fs::create_directories(file.parent_path());
    write_file(file, GetParam().content);
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(wait_for_page());
    ASSERT_NO_FATAL_FAILURE(find_window(kDeadline));
    auto size = x11->wait_for_size(window, X11Size{1280, 820}, kDeadline);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (X11Size{1280, 820})) << size->width << " x " << size->height;
    int lines = 0;
    for (const auto& line : program().lines())
        if (line.starts_with("window state: ")) ++lines;
    EXPECT_EQ(lines, 1) << output();
    EXPECT_TRUE(program().running());
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadStateFileTest,
    ::testing::Values(StateFileRow{"truncated",
                                   R"({"main":{"width":1000,"height":700,"x":10,"y":2)"},
                      StateFileRow{"empty", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The Downloads folder goes away or turns read-only while the program runs. Downloads are
// placed there all the same: a missing folder makes the download fail (the web engine does not
// make folders) and the name is free again afterwards; a read-only folder refuses the file,
// except to root, who may write anywhere (these tests often run as root).
struct DownloadsRow {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    bool lands;  // whether the file is written into the folder
};

class BadDownloadsFolderTest : public ::testing::TestWithParam<DownloadsRow> {};

TEST_P(BadDownloadsFolderTest, TheDownloadGoesOnAndTheProgramKeepsAnswering) {
    SessionOptions options;
    options.start_program = false;
    auto started = start_driven_session(options);
    ASSERT_TRUE(started) << started.error().text();
    auto& driven = *started;
    const fs::path folder = driven.session->home().default_downloads();
    const std::string body = "the file's body\n";
    driven.session->app().set_route(
        "/dl/report", Route{200,
                            "text/plain",
                            body,
                            {{"Content-Disposition", "attachment; filename=\"report.txt\""}}});
    // From a frame of its own: a download started by the page's own document would cut the
    // page's reports short.
    const std::string follow =
        "(function () { var f = document.createElement('iframe'); f.src = '/dl/report';"
        " document.body.appendChild(f); return true; })()";

    GetParam().spoil(folder);
    ASSERT_TRUE(driven.call(follow).ok);
    const fs::path placed = folder / "report.txt";
    if (GetParam().lands) {
        EXPECT_TRUE(wait_until([&] { return read_file(placed) == body; }, kDeadline))
            << driven.session->program().output_text();
    }
    // Whatever became of it, the program still answers the page.
    auto answer = driven.call("window.vexaDesktop.updateReady()");
    EXPECT_TRUE(answer.ok) << answer.describe();
    EXPECT_TRUE(driven.session->program().running());

    // With the folder usable again, the next download lands there: under the first name when
    // the first download left no file, under a name that clashes with nothing otherwise.
    fs::permissions(folder.parent_path(), fs::perms::owner_all);
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_TRUE(driven.call(follow).ok);
    const auto landed_again = [&] {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            const auto name = entry.path().filename().string();
            const bool fresh =
                GetParam().lands ? name.starts_with("report (") : name == "report.txt";
            if (fresh && read_file(entry.path()) == body) return true;
        }
        return false;
    };
    EXPECT_TRUE(wait_until(landed_again, kDeadline)) << names_in(folder) << "\n"
                                                     << driven.session->program().output_text();
    if (GetParam().lands) {
        EXPECT_EQ(read_file(placed), body) << "the first file was touched";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, BadDownloadsFolderTest,
    ::testing::Values(DownloadsRow{"missing", [](const fs::path& f) { fs::remove_all(f); }, false},
                      DownloadsRow{"read_only",
                                   [](const fs::path& f) {
                                       fs::permissions(
                                           f, fs::perms::owner_read | fs::perms::owner_exec);
                                   },
                                   geteuid() == 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexa::testing
