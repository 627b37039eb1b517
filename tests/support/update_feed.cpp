/*
 * Stands up a local HTTPS release feed for update tests. start makes a temporary work folder,
 * checks that the test PKI's CA file is the one under the build's key folder, and starts an HTTPS
 * fixture on the feed port. sign writes each payload to its own numbered file in the work folder,
 * runs minisign on it and returns the base64 of the .minisig text. serve_package and serve_release
 * register routes on that same server, and feed_requests filters the server's request log down to
 * the feed path. The destructor stops the server before it removes the work folder.
 */
#include "tests/support/update_feed.hpp"

#include <glib.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "shell/core/gobject_ptr.hpp"
#include "shell/support/base64.hpp"

namespace vexa::testing {
namespace {

namespace fs = std::filesystem;

shell::Result<fs::path> make_work_dir() {
    shell::ErrorPtr error;
    // g_dir_make_tmp replaces the XXXXXX with a unique suffix; an empty dir is taken as failure,
    // and the message then uses the GLib error filled in through out_param.
    std::string dir = shell::take_string(g_dir_make_tmp("vexa-feed-XXXXXX", error.out_param()));
    if (dir.empty()) return shell::failf("cannot make a folder for the feed: {}", error.text());
    return fs::path(dir);
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes; a file that cannot be opened yields an empty string,
    // which sign treats as no signature.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

shell::Result<std::unique_ptr<UpdateFeed>> UpdateFeed::start() {
    std::unique_ptr<UpdateFeed> feed(new UpdateFeed());
    auto work = make_work_dir();
    if (!work) return shell::fail(work.error());
    feed->work_ = *work;
    // The loopback build trusts exactly <key folder>/ca.pem.
    auto pki = make_test_pki(VEXA_TEST_PKI_DIR);
    if (!pki) return shell::fail(pki.error());
    if (pki->ca_cert != fs::path(VEXA_TEST_PKI_DIR) / "ca.pem")
        return shell::failf("the CA file is {}, not the one the build trusts",
                            pki->ca_cert.string());
    auto server = HttpsFixture::start(*pki, VEXA_TEST_FEED_PORT);
    if (!server) return shell::fail(server.error());
    feed->server_ = std::move(*server);
    return feed;
}

UpdateFeed::~UpdateFeed() {
    if (server_) server_->stop();
    std::error_code ec;
    // remove_all with an error_code does not throw, so a folder that cannot be removed never
    // throws out of the destructor.
    if (!work_.empty()) fs::remove_all(work_, ec);
}

fs::path UpdateFeed::build_key() {
    return fs::path(VEXA_TEST_PKI_DIR) / "update.key";
}

shell::Result<fs::path> UpdateFeed::make_other_key() {
    fs::path pub = work_ / "other.pub";
    fs::path key = work_ / "other.key";
    // -W leaves the secret key without a password so signing needs no prompt, and -f overwrites
    // the pair from an earlier call, since every call writes the same two file names.
    auto made = run_tool({"minisign", "-G", "-W", "-f", "-p", pub.string(), "-s", key.string()});
    if (!made) return shell::fail(made.error());
    return key;
}

shell::Result<std::string> UpdateFeed::sign(const std::string& bytes, const fs::path& key) {
    fs::path file = work_ / ("signed-" + std::to_string(++signed_));
    std::ofstream(file, std::ios::binary) << bytes;
    auto made = run_tool({"minisign", "-S", "-s", key.string(), "-m", file.string()});
    if (!made) return shell::fail(made.error());
    std::string text = slurp(file.string() + ".minisig");
    if (text.empty()) return shell::fail("minisign wrote no signature");
    // The whole .minisig text is encoded, comment lines included, not only the signature line.
    return shell::base64::encode(text);
}

std::string UpdateFeed::serve_package(const std::string& name, std::string bytes) {
    std::string path = "/packages/" + name;
    server_->set_route(path, {.body = std::move(bytes)});
    return server_->url(path);
}

void UpdateFeed::serve_feed(HttpsRoute route) {
    server_->set_route(std::string(feed_path), std::move(route));
}

void UpdateFeed::serve_release(const std::string& version, const std::string& package_url,
                               const std::string& signature) {
    nlohmann::json record = {
        {"version", version},
        {"notes", "release notes"},
        {"pub_date", "2024-05-01T12:00:00Z"},
        {"platforms",
         {{std::string(feed_target), {{"url", package_url}, {"signature", signature}}}}}};
    // This replaces whatever route the feed path had, so after a second call the next feed request
    // sees only the newer release.
    serve_feed({.body = record.dump(), .content_type = "application/json"});
}

std::vector<SeenRequest> UpdateFeed::feed_requests() const {
    std::vector<SeenRequest> out;
    // Keeps only requests whose path equals feed_path exactly, in the order the server lists them;
    // package downloads are dropped.
    for (auto& r : server_->requests())
        if (r.path == feed_path) out.push_back(std::move(r));
    return out;
}

}  // namespace vexa::testing
