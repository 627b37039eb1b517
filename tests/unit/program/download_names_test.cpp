/*
 * Tests how a download's proposed name becomes a file path. download_file_name keeps only the last
 * path component, with a fallback name. split_stem_extension finds where a counter goes.
 * choose_download_path asks the taken callback about candidates in the folder until one is free.
 */
#include "src/logic/download_names.hpp"

#include <set>

#include <gtest/gtest.h>

namespace vexa {
namespace {

namespace fs = std::filesystem;

TEST(DownloadNames, FileName) {
    struct Case {
        std::string proposed, name;
    };
    // Trailing slashes and "." are stripped before the last component is taken. An empty, root,
    // "." or ".." result becomes "download", and an invalid UTF-8 byte is replaced rather than
    // kept.
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"/tmp/x/report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"dir/sub/", "sub"},
        {"dir/sub/.", "sub"},
        {"", "download"},
        {"/", "download"},
        {".", "download"},
        {"..", "download"},
        {"dir/..", "download"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
    };
    for (const auto& c : cases) EXPECT_EQ(download_file_name(c.proposed), c.name) << c.proposed;
}

TEST(DownloadNames, StemAndExtension) {
    struct Case {
        std::string name, stem, ext;
    };
    // The split is at the last dot unless that dot starts the name, so ".profile" has no extension
    // while "..x" splits after its first character.
    const Case cases[] = {
        {"report.pdf", "report", ".pdf"}, {"archive.tar.gz", "archive.tar", ".gz"},
        {"README", "README", ""},         {".profile", ".profile", ""},
        {"notes.", "notes", "."},         {"..x", ".", ".x"},
    };
    for (const auto& c : cases) {
        const auto split = split_stem_extension(c.name);
        EXPECT_EQ(split.stem, c.stem) << c.name;
        EXPECT_EQ(split.extension_part, c.ext) << c.name;
    }
}

TEST(DownloadNames, ChoosesTheFirstFreeName) {
    const fs::path folder = "/home/u/Downloads";
    struct Case {
        std::string proposed;
        std::set<std::string> taken;
        std::string chosen;
    };
    // A taken name gets " (n)" before its extension, counting from 2, and the proposed name first
    // goes through download_file_name, so "/" is tried as "download".
    const Case cases[] = {
        {"report.pdf", {"report.pdf"}, "report (2).pdf"},
        {"report.pdf", {"report.pdf", "report (2).pdf"}, "report (3).pdf"},
        {"other.pdf", {"report.pdf"}, "other.pdf"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (2).gz"},
        {"README", {"README"}, "README (2)"},
        {".profile", {".profile"}, ".profile (2)"},
        {"notes.", {"notes."}, "notes (2)."},
        {"", {}, "download"},
        {"/", {"download"}, "download (2)"},
        {"dir/..", {"download"}, "download (2)"},
        {"../../etc/passwd", {}, "passwd"},
    };
    for (const auto& c : cases) {
        const auto taken = [&](const fs::path& p) {
            EXPECT_EQ(p.parent_path(), folder);
            return c.taken.count(p.filename().string()) > 0;
        };
        EXPECT_EQ(choose_download_path(folder, c.proposed, taken), folder / c.chosen) << c.proposed;
    }
}

TEST(DownloadNames, NoUpperLimit) {
    // Every candidate except "a (1000).txt" is taken, so "a.txt" and "a (2).txt" through "a
    // (999).txt" (999 names) are refused before a free one is found.
    const auto taken = [](const fs::path& p) { return p.filename() != "a (1000).txt"; };
    EXPECT_EQ(choose_download_path("/d", "a.txt", taken), fs::path("/d/a (1000).txt"));
}

}  // namespace
}  // namespace vexa
