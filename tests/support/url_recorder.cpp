/*
 * Installs a fake default URL handler in a temporary home so tests can see which URLs the program
 * asks the desktop to open. create writes a shell script that appends its first argument to a log,
 * a hidden desktop entry that runs it for every x-scheme-handler type, and a mimeapps.list that
 * both makes it the default and adds the association; it then empties the log. urls rereads the
 * log on each call and wait_for_url polls it through wait_until, so the recorder keeps no state
 * beyond the log path.
 */
#include "tests/support/url_recorder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tests/support/wait.hpp"

namespace vexa::testing {

namespace fs = std::filesystem;

namespace {

// The entry's file name under applications is also the id mimeapps.list names, so the two must
// match.
constexpr std::string_view desktop_id = "vexa-test-recorder.desktop";

shell::Result<void> write_file(const fs::path& path, const std::string& text) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::trunc);
    out << text;
    out.close();
    // A directory error and a failed write or close end in the same message; trunc makes a rewrite
    // replace any earlier content.
    if (ec || !out) return shell::failf("cannot write {}", path.string());
    return {};
}

// One argument, one line; the file is opened for appending each time, so lines never mix.
std::string script_text(const fs::path& log) {
    // Single quotes pass the log path to the shell as one word, and giving the URL to %s as a
    // separate argument keeps printf from reading % or backslashes in it as format.
    return fmt::format("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{}'\n", log.string());
}

std::string desktop_entry(const fs::path& script, const std::vector<std::string>& types) {
    // %u makes the launcher pass the URL as $1, which the script records; MimeType lists the types
    // joined by semicolons, with one more at the end.
    return fmt::format(
        "[Desktop Entry]\nType=Application\nName=vexa test recorder\nExec={} %u\n"
        "NoDisplay=true\nMimeType={};\n",
        script.string(), fmt::join(types, ";"));
}

std::string mimeapps(const std::vector<std::string>& types) {
    std::string defaults = "[Default Applications]\n";
    std::string added = "[Added Associations]\n";
    for (const auto& type : types) {
        defaults += fmt::format("{}={}\n", type, desktop_id);
        added += fmt::format("{}={};\n", type, desktop_id);
    }
    // The defaults section picks the handler and the added section also lists it as able to open
    // each type; for http alone the result is x-scheme-handler/http=vexa-test-recorder.desktop,
    // then the same line ending in ';'.
    return defaults + "\n" + added;
}

}  // namespace

shell::Result<UrlRecorder> UrlRecorder::create(const TempHome& home,
                                               const std::vector<std::string>& extra_schemes) {
    std::vector<std::string> types;
    // GIO looks a scheme's handler up as the type x-scheme-handler/<scheme>, file: included.
    for (auto scheme : default_schemes) types.push_back(fmt::format("x-scheme-handler/{}", scheme));
    for (const auto& scheme : extra_schemes) types.push_back("x-scheme-handler/" + scheme);

    const fs::path folder = home.data() / "vexa-test-recorder";
    const fs::path log = folder / "urls.txt";
    const fs::path script = folder / "record.sh";
    if (auto r = write_file(script, script_text(log)); !r) return shell::fail(r.error());
    if (::chmod(script.c_str(), 0755) != 0) return shell::failf("cannot chmod {}", script.string());
    // Writing an empty log up front drops lines from an earlier run and lets urls read an existing
    // file before any URL arrives.
    if (auto r = write_file(log, ""); !r) return shell::fail(r.error());
    auto entry = home.data() / "applications" / desktop_id;
    if (auto r = write_file(entry, desktop_entry(script, types)); !r) return shell::fail(r.error());
    if (auto r = write_file(home.config() / "mimeapps.list", mimeapps(types)); !r)
        return shell::fail(r.error());
    return UrlRecorder(log);
}

std::vector<std::string> UrlRecorder::urls() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> out;
    std::string all = text.str();
    size_t start = 0;
    // A line still being written has no end yet: leave it for the next look.
    for (size_t end = all.find('\n'); end != std::string::npos; end = all.find('\n', start)) {
        // For a log holding "a\nb", this yields only "a"; "b" is returned once its newline has
        // been written.
        out.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool UrlRecorder::wait_for_url(std::string_view text, std::chrono::milliseconds deadline) const {
    return wait_until(
        [&] {
            auto got = urls();
            // Matches a whole line exactly, so a URL that merely starts with text does not count.
            return std::find(got.begin(), got.end(), text) != got.end();
        },
        deadline);
}

}  // namespace vexa::testing
