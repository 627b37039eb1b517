// Downloads through the real web view: files the hosted application offers as attachments land
// in the user's Downloads folder under a name that clashes with nothing there, and without a
// Downloads folder where the web view proposed.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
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

constexpr auto download_deadline = 30s;

bool wait_for_content(const fs::path& path, const std::string& content) {
    return wait_until([&] { return read_file(path) == content; }, download_deadline);
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.insert(entry.path().filename().string());
    return names;
}

class DownloadTest : public PageStepsTest {
  protected:
    // Starts the program with these Downloads settings (see SessionOptions::downloads).
    void start(std::optional<std::optional<fs::path>> downloads = {}) {
        ASSERT_NO_FATAL_FAILURE(open(SessionOptions{.downloads = downloads}));
        serve_steps();
        for (const auto& name : taken) write_file(folder() / name, "there before\n");
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NO_FATAL_FAILURE(wait_for_page());
    }

    fs::path folder() const { return session->home().default_downloads(); }

    // The page follows a link to path; the file must land as `expected` with the whole body.
    void expect_download(const std::string& path, const std::string& body,
                         const fs::path& expected) {
        SCOPED_TRACE(path);
        ASSERT_NO_FATAL_FAILURE(step(fmt::format("follow({});", nlohmann::json(path).dump())));
        EXPECT_TRUE(wait_for_content(expected, body))
            << "not at " << expected << "; the folder holds: "
            << fmt::format("{}", fmt::join(names_in(expected.parent_path()), ", ")) << "\n"
            << program().output_text();
    }

    std::vector<std::string> taken = {"report.pdf", "README", ".profile", "notes."};
};

TEST_F(DownloadTest, TakenNamesGetTheFirstFreeNumber) {
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        std::string route;
        std::string filename;
        std::string lands_as;
    };
    const std::vector<Case> cases = {
        {"/dl/report", "report.pdf", "report (2).pdf"},
        {"/dl/archive-1", "archive.tar.gz", "archive.tar.gz"},
        {"/dl/archive-2", "archive.tar.gz", "archive.tar (2).gz"},
        {"/dl/readme", "README", "README (2)"},
        // The web engine drops a leading and a trailing dot of a suggested name, so a page cannot
        // make a hidden file or touch the one that is there.
        {"/dl/profile", ".profile", "profile"},
        {"/dl/notes", "notes.", "notes"},
        {"/dl/notes-again", "notes.", "notes (2)"},
    };
    for (const auto& c : cases) {
        auto body = offer_attachment(app(), c.route,
                                     fmt::format("attachment; filename=\"{}\"", c.filename));
        ASSERT_NO_FATAL_FAILURE(expect_download(c.route, body, folder() / c.lands_as));
    }
    // The files that were there are untouched.
    for (const auto& name : taken) EXPECT_EQ(read_file(folder() / name), "there before\n") << name;
}

TEST_F(DownloadTest, NamesFromTheUrlAndNamesWithFoldersStayInDownloads) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Without a file name the web view names the file after the URL's last segment.
    auto plain = offer_attachment(app(), "/dl/plain-name", "attachment");
    ASSERT_NO_FATAL_FAILURE(expect_download("/dl/plain-name", plain, folder() / "plain-name"));
    // A URL that ends in "/" is named after the segment before the slash.
    auto slash = offer_attachment(app(), "/dl/folder/", "attachment");
    ASSERT_NO_FATAL_FAILURE(expect_download("/dl/folder/", slash, folder() / "folder"));
    auto root = offer_attachment(app(), "/", "attachment");
    ASSERT_NO_FATAL_FAILURE(expect_download("/", root, folder() / "download"));

    auto escape = offer_attachment(app(), "/dl/escape", "attachment; filename=\"../escape.txt\"");
    ASSERT_NO_FATAL_FAILURE(step("follow(\"/dl/escape\");"));
    auto landed = [&]() -> std::optional<fs::path> {
        for (const auto& name : names_in(folder()))
            if (read_file(folder() / name) == escape) return folder() / name;
        return std::nullopt;
    };
    EXPECT_TRUE(wait_until([&] { return landed().has_value(); }, download_deadline))
        << fmt::format("{}", fmt::join(names_in(folder()), ", ")) << "\n"
        << program().output_text();
    EXPECT_FALSE(fs::exists(session->home().home() / "escape.txt"));
}

TEST_F(DownloadTest, TwoDownloadsOfOneNameStartedAtOnceBothSurvive) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto first = offer_attachment(app(), "/dl/twin-1", "attachment; filename=\"twin.txt\"");
    auto second = offer_attachment(app(), "/dl/twin-2", "attachment; filename=\"twin.txt\"");
    // Two frames load at once; each attachment becomes a download of its own.
    ASSERT_NO_FATAL_FAILURE(
        step("['/dl/twin-1', '/dl/twin-2'].forEach(function (src) {"
             " var f = document.createElement('iframe'); f.src = src; "
             "document.body.appendChild(f); });"));
    auto both = [&] {
        auto a = read_file(folder() / "twin.txt");
        auto b = read_file(folder() / "twin (2).txt");
        return (a == first && b == second) || (a == second && b == first);
    };
    EXPECT_TRUE(wait_until(both, download_deadline))
        << fmt::format("{}", fmt::join(names_in(folder()), ", ")) << "\n"
        << program().output_text();
}

TEST_F(DownloadTest, WithoutADownloadsFolderTheFileGoesWhereTheWebViewProposed) {
    taken.clear();
    ASSERT_NO_FATAL_FAILURE(start(std::optional<fs::path>{}));
    auto body = offer_attachment(app(), "/dl/orphan", "attachment; filename=\"orphan.txt\"");
    ASSERT_NO_FATAL_FAILURE(step("follow(\"/dl/orphan\");"));
    EXPECT_TRUE(program().wait_for_line("no Downloads folder: unknown path", download_deadline))
        << program().output_text();
    EXPECT_TRUE(wait_for_content(session->home().home() / "orphan.txt", body))
        << fmt::format("{}", fmt::join(names_in(session->home().home()), ", ")) << "\n"
        << program().output_text();
}

}  // namespace
}  // namespace vexa::testing
