/*
 * Tests open_url against a throwaway desktop whose only mailto handler is a shell script that
 * appends its argument to a file. GIO reads the XDG folders once per process, so the parent test
 * builds the desktop, runs a disabled test in a child with XDG variables pointing into it, and
 * then reads the file the script wrote. The child opens a mailto link, waits for the record, and
 * checks the error texts for an unknown scheme and for text with no scheme.
 */
#include "shell/services/opener.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/core/gobject_ptr.hpp"
#include "tests/support/bus_wait.hpp"
#include "tests/unit/services/child_run.hpp"

namespace vexa::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A desktop whose only handler of mailto: links is a script that records what it was given.
struct RecordingDesktop {
    // g_dir_make_tmp fills in the XXXXXX to make a new folder; record is declared after root
    // because its initializer reads root.
    fs::path root{shell::take_string(g_dir_make_tmp("vexa-opener-XXXXXX", nullptr))};
    fs::path record = root / "opened.txt";

    RecordingDesktop() {
        const fs::path script = root / "record-link";
        // printf '%s' writes the argument with no trailing newline, so the file can be compared
        // with the exact URL.
        write_file(script, "#!/bin/sh\nprintf '%s' \"$1\" >> '" + record.string() + "'\n");
        // The handler must be executable for the Exec line of the desktop entry to run it.
        fs::permissions(script, fs::perms::owner_all);
        write_file(root / "data/applications/vexa-test-recorder.desktop",
                   "[Desktop Entry]\nType=Application\nName=Link recorder\nExec=" +
                       script.string() + " %u\nMimeType=x-scheme-handler/mailto;\n");
        write_file(root / "config/mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/mailto=vexa-test-recorder.desktop\n");
        // XDG_DATA_DIRS and XDG_CONFIG_DIRS point at this empty folder, so system-wide handlers
        // and defaults are not found.
        fs::create_directories(root / "empty");
    }
    // Removes the whole tree, the record included.
    ~RecordingDesktop() { fs::remove_all(root); }

    std::map<std::string, std::string> environment() const {
        return {{"XDG_DATA_HOME", (root / "data").string()},
                {"XDG_CONFIG_HOME", (root / "config").string()},
                {"XDG_DATA_DIRS", (root / "empty").string()},
                {"XDG_CONFIG_DIRS", (root / "empty").string()},
                {"VEXA_TEST_OPENER_RECORD", record.string()}};
    }
};

TEST(Opener, OpensWithTheDesktopsHandlerOfTheScheme) {
    RecordingDesktop desktop;
    auto run = run_test_in_child("OpenerInChild.DISABLED_OpensLinks", desktop.environment(), 60s);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    // Proves the child really ran and passed one test, since a filter that matched nothing would
    // also exit with 0.
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
    EXPECT_EQ(read_file(desktop.record), "mailto:a@b.example");
}

// Run by the test above, in a process whose GIO reads the recording desktop's folders.
TEST(OpenerInChild, DISABLED_OpensLinks) {
    const fs::path record = g_getenv("VEXA_TEST_OPENER_RECORD");
    auto opened = shell::services::open_url("mailto:a@b.example");
    ASSERT_TRUE(opened) << opened.error().text();
    // The handler runs as a separate process, so the record can appear after open_url returns.
    EXPECT_TRUE(iterate_until(
        nullptr, [&] { return !read_file(record).empty(); }, 10s));

    struct Case {
        const char* url;
        const char* error;
    } refused[] = {
        {"vexa-unknown:thing", "no application is registered for vexa-unknown: links"},
        {"no scheme here", "not a URL: no scheme here"},
    };
    for (const auto& c : refused) {
        auto result = shell::services::open_url(c.url);
        ASSERT_FALSE(result) << c.url;
        EXPECT_EQ(result.error().text(), c.error);
    }
}

}  // namespace
}  // namespace vexa::testing
