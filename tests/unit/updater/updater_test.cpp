/*
 * Runs the updater end to end against local servers: an HTTPS server built on a test PKI, whose CA
 * is given as ca_file, and a clear-text HTTP server that no case may reach. The suite makes the
 * servers and two minisign keys once. SetUp gives each test, and each case of a table that calls
 * it again, a new folder holding an old AppImage with mode 0750, plus a new route prefix, so
 * routes left by earlier cases on the shared server are never hit. The helpers build settings,
 * serve a feed and a signed package, then run check followed by download_and_install, as the
 * service does. Tests cover install, refusals, the https-only rule, redirects, slow servers and
 * install failures, and most of them check that a failure leaves only the old file.
 */
#include "shell/services/updater/updater.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <nlohmann/json.hpp>

#include "shell/support/base64.hpp"
#include "signing_tool.hpp"
#include "tests/support/https_fixture.hpp"

namespace shell::updater {
namespace {

namespace fs = std::filesystem;
using vexa::testing::HttpsRoute;
using vexa::testing::SignatureKind;

// new_bytes is 200019 bytes. That is larger than the 100000 bytes the half-way package case sends,
// and larger than the 1000-byte file size limit used in the install failure test.
const std::string old_bytes = "old AppImage bytes\n";
const std::string new_bytes = std::string(200000, 'N') + "new AppImage bytes\n";
// Bounds only the waits for the server's request log, not the updater's own requests.
constexpr auto request_deadline = std::chrono::seconds(10);

class UpdaterTest : public ::testing::Test {
  public:  // the case tables reach the helpers through a reference
    static void SetUpTestSuite() {
        dir_ = new vexa::testing::TempDir();
        for (const char* sub : {"pki", "key", "other"}) fs::create_directory(dir_->path() / sub);
        auto pki = vexa::testing::make_test_pki(dir_->path() / "pki");
        ASSERT_TRUE(pki) << pki.error().text();
        pki_ = new vexa::testing::TestPki(*pki);
        auto server = vexa::testing::HttpsFixture::start(*pki_);
        ASSERT_TRUE(server) << server.error().text();
        // release() turns the fixtures into raw pointers owned by the suite. TearDownTestSuite
        // frees them.
        server_ = server->release();
        auto plain = vexa::testing::HttpsFixture::start_plain();
        ASSERT_TRUE(plain) << plain.error().text();
        plain_ = plain->release();
        auto key = vexa::testing::make_minisign_key(dir_->path() / "key");
        auto other = vexa::testing::make_minisign_key(dir_->path() / "other");
        ASSERT_TRUE(key && other);
        key_ = new vexa::testing::MinisignKey(*key);
        other_ = new vexa::testing::MinisignKey(*other);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete plain_;
        delete key_;
        delete other_;
        delete pki_;
        delete dir_;
    }

    // Tests also call SetUp by hand at the start of each case. counter_ keeps folders and prefixes
    // unique across all calls: the third call gives folder app-3 and prefix /t3. Earlier folders
    // stay until dir_ is deleted.
    void SetUp() override {
        app_dir_ = dir_->path() / ("app-" + std::to_string(++counter_));
        fs::create_directory(app_dir_);
        appimage_ = app_dir_ / "vexa.AppImage";
        vexa::testing::write_file(appimage_, old_bytes);
        ::chmod(appimage_.c_str(), 0750);
        prefix_ = "/t" + std::to_string(counter_);
    }

    // The running version 0.1.10 makes a 0.2.0 release newer, while 0.1.9, 0.1.10 and 0.1.10-rc.1
    // are not. ca_file makes the test PKI's server trusted. Endpoints are not set here.
    UpdaterSettings settings() const {
        UpdaterSettings s;
        s.pubkey_base64 = key_->public_base64();
        // The literal is a valid version, so the parse result is dereferenced without a check.
        s.current_version = *semver::Version::parse("0.1.10");
        s.ca_file = pki_->ca_cert.string();
        s.appimage_path = appimage_.string();
        s.targets = {"linux-x86_64-appimage", "linux-x86_64"};
        s.user_agent = "shell-updater-test/1";
        return s;
    }

    static std::string signature_b64(const vexa::testing::MinisignKey& key,
                                     const std::string& bytes,
                                     SignatureKind kind = SignatureKind::Prehashed) {
        // The package is signed as file "pkg" in the suite folder, and the .minisig text is
        // base64-encoded, the form the feed's signature field carries.
        auto text = vexa::testing::minisign_sign(key, dir_->path(), "pkg", bytes, kind);
        EXPECT_TRUE(text) << (text ? "" : text.error().text());
        return base64::encode(text ? *text : "");
    }

    // A feed at <prefix>/feed offering `version` with the package at <prefix>/pkg (or at
    // package_url).
    std::string serve_release(const std::string& version, const std::string& signature,
                              std::string package_url = {}) {
        // By default the package lives on the HTTPS server under this test's prefix.
        if (package_url.empty()) package_url = server_->url(prefix_ + "/pkg");
        nlohmann::json feed = {
            {"version", version},
            {"notes", "n"},
            {"platforms",
             {{"linux-x86_64-appimage", {{"url", package_url}, {"signature", signature}}}}}};
        server_->set_route(prefix_ + "/feed",
                           {.body = feed.dump(), .content_type = "application/json"});
        // /pkg always serves new_bytes, even when package_url points elsewhere. Cases that want
        // another package answer replace this route after calling.
        server_->set_route(prefix_ + "/pkg", {.body = new_bytes});
        return server_->url(prefix_ + "/feed");
    }

    // A refused endpoint stops here with the builder's error, so build() is reached only with the
    // feed URL set.
    Result<Updater> updater_for(const std::string& feed_url, UpdaterSettings s) const {
        UpdaterBuilder builder(std::move(s));
        if (auto r = builder.set_endpoints({feed_url}); !r) return fail(r.error());
        return builder.build();
    }

    // Runs a whole check and install, as the update service does.
    Result<std::optional<std::string>> check_and_install(const std::string& feed_url,
                                                         UpdaterSettings s) const {
        auto updater = updater_for(feed_url, std::move(s));
        if (!updater) return fail(updater.error());
        auto release = updater->check();
        if (!release) return fail(release.error());
        // No newer release gives an empty optional and no error. The tables use that to tell
        // "nothing to do" from a failure.
        if (!*release) return std::optional<std::string>();
        if (auto r = updater->download_and_install(**release); !r) return fail(r.error());
        return std::optional<std::string>((*release)->version_text);
    }
    Result<std::optional<std::string>> check_and_install(const std::string& feed_url) const {
        return check_and_install(feed_url, settings());
    }

    void expect_old_file_untouched() const {
        EXPECT_EQ(vexa::testing::read_file(appimage_), old_bytes);
        // The folder must hold exactly one entry, the AppImage. A temporary file left by a failed
        // install makes the count 2.
        EXPECT_EQ(std::distance(fs::directory_iterator(app_dir_), fs::directory_iterator()), 1)
            << "a temporary file was left behind";
    }

    static inline vexa::testing::TempDir* dir_ = nullptr;
    static inline vexa::testing::TestPki* pki_ = nullptr;
    static inline vexa::testing::HttpsFixture* server_ = nullptr;
    static inline vexa::testing::HttpsFixture* plain_ = nullptr;  // clear-text HTTP
    static inline vexa::testing::MinisignKey* key_ = nullptr;
    static inline vexa::testing::MinisignKey* other_ = nullptr;
    static inline int counter_ = 0;
    fs::path app_dir_, appimage_;
    std::string prefix_;
};

TEST_F(UpdaterTest, NewerReleaseIsInstalledOverTheAppImage) {
    for (auto kind : {SignatureKind::Prehashed, SignatureKind::Legacy}) {
        // SetUp runs again for the second signature kind. The first kind has already replaced the
        // AppImage, and a fresh folder and prefix restore the old file.
        SetUp();
        // The log size taken here lets the checks below index only this iteration's requests:
        // first the feed, then the package.
        std::size_t before = server_->requests().size();
        auto feed = serve_release("0.2.0", signature_b64(*key_, new_bytes, kind));
        auto r = check_and_install(feed);
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(*r, std::optional<std::string>("0.2.0"));
        EXPECT_EQ(vexa::testing::read_file(appimage_), new_bytes);
        struct stat st {};
        ASSERT_EQ(::stat(appimage_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0750u);

        ASSERT_TRUE(server_->wait_for_requests(before + 2, request_deadline));
        auto seen = server_->requests();
        EXPECT_EQ(seen[before].path, prefix_ + "/feed");
        EXPECT_EQ(seen[before].header("Accept"), "application/json");
        EXPECT_EQ(seen[before + 1].path, prefix_ + "/pkg");
        EXPECT_EQ(seen[before + 1].header("Accept"), "application/octet-stream");
        EXPECT_EQ(seen[before + 1].header("User-Agent"), "shell-updater-test/1");
    }
}

TEST_F(UpdaterTest, NothingIsInstalledWhenTheFeedOrPackageIsUnusable) {
    struct Case {
        std::string name;
        std::function<std::string(UpdaterTest&)> serve;  // gives the feed URL
        std::string error;                               // empty: no update, and no error
    };
    auto feed_route = [](UpdaterTest& t, HttpsRoute route) {
        server_->set_route(t.prefix_ + "/feed", std::move(route));
        return server_->url(t.prefix_ + "/feed");
    };
    // One good signature serves all cases. Only the tampered and other-key cases sign something
    // else.
    const std::string good_sig = signature_b64(*key_, new_bytes);
    // 5000 bytes, five times the 1000-byte max_feed_bytes each case gets below.
    const std::string big(5000, ' ');
    // A release equal to or older than 0.1.10 is no update, and so is 0.1.10-rc.1, which ranks
    // below 0.1.10. A 204 answer also means no update. None of these is an error.
    const Case cases[] = {
        {"equal version", [&](UpdaterTest& t) { return t.serve_release("0.1.10", good_sig); }, ""},
        {"older version", [&](UpdaterTest& t) { return t.serve_release("0.1.9", good_sig); }, ""},
        {"pre-release of the running version",
         [&](UpdaterTest& t) { return t.serve_release("0.1.10-rc.1", good_sig); }, ""},
        {"204", [&](UpdaterTest& t) { return feed_route(t, {.status = 204}); }, ""},
        {"500", [&](UpdaterTest& t) { return feed_route(t, {.status = 500, .body = "oops"}); },
         "the release feed answered HTTP 500"},
        {"malformed record",
         [&](UpdaterTest& t) { return feed_route(t, {.body = "{\"version\": \"0.2.0\""}); },
         "the release feed is not valid JSON"},
        {"missing target",
         [&](UpdaterTest& t) {
             // The only platform offered is not among the settings' targets, so the refusal lists
             // both targets in order.
             return feed_route(
                 t,
                 {.body =
                      R"({"version":"0.2.0","platforms":{"darwin-aarch64":{"url":"x","signature":"y"}}})"});
         },
         "the release offers no package for this platform (looked for: linux-x86_64-appimage, "
         "linux-x86_64)"},
        {"tampered package",
         [&](UpdaterTest& t) {
             std::string tampered = new_bytes;
             // Flipping bit 0x20 turns one 'N' into 'n'. The signature covers the changed bytes
             // while the server still sends new_bytes, so the content check fails.
             tampered[1234] ^= 0x20;
             return t.serve_release("0.2.0", signature_b64(*key_, tampered));
         },
         "signature verification failed: the package does not match its signature"},
        {"signature by another key",
         [&](UpdaterTest& t) {
             return t.serve_release("0.2.0", signature_b64(*other_, new_bytes));
         },
         "signature verification failed: the signature was made with another key"},
        {"signature not base64",
         [&](UpdaterTest& t) { return t.serve_release("0.2.0", "not base64!"); },
         "signature verification failed: the signature is not valid base64"},
        {"package missing",
         [&](UpdaterTest& t) {
             auto feed = t.serve_release("0.2.0", good_sig);
             // The route is replaced after serve_release, so the feed stays valid and the package
             // request gets 404.
             server_->set_route(t.prefix_ + "/pkg", {.status = 404});
             return feed;
         },
         "the update package answered HTTP 404"},
        {"feed above the limit", [&](UpdaterTest& t) { return feed_route(t, {.body = big}); },
         "the release feed is larger than 1000 bytes"},
        {"chunked feed above the limit",
         [&](UpdaterTest& t) { return feed_route(t, {.body = big, .chunked = true}); },
         "the release feed is larger than 1000 bytes"},
    };
    // The chunked case sends the same 5000 bytes with no Content-Length, so the limit must hold
    // while reading, not only from the header.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::string feed = c.serve(*this);
        UpdaterSettings s = settings();
        // The limit is the same for every case. Only the `big` feeds exceed it.
        s.max_feed_bytes = 1000;
        auto r = check_and_install(feed, s);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error().text();
            EXPECT_EQ(*r, std::nullopt);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text(), c.error);
        }
        // Every case, error or not, must leave the old AppImage and no other file.
        expect_old_file_untouched();
    }
}

TEST_F(UpdaterTest, OnlyHttpsEndpointsAreAccepted) {
    // settings() sets no endpoints, so building without set_endpoints must fail.
    UpdaterBuilder builder(settings());
    auto none = builder.build();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "the updater has no endpoints");
    // Each bad URL is paired with a good one. The whole list is refused, and the text names the
    // bad entry, including the empty string.
    for (std::string url : {"http://127.0.0.1/feed", "ftp://h/f", "feed.json", "https:/x", ""}) {
        auto r = builder.set_endpoints({server_->url("/ok"), url});
        ASSERT_FALSE(r) << url;
        EXPECT_EQ(r.error().text(),
                  fmt::format("the update endpoint \"{}\" is not an https URL", url));
    }
    // After the refusals the builder still has no endpoints, so build fails as it did before.
    EXPECT_FALSE(builder.build()) << "a refused list must not be kept";
    // The scheme check ignores case.
    EXPECT_TRUE(builder.set_endpoints({"HTTPS://example.com/feed"}));
    EXPECT_TRUE(builder.build());
}

TEST_F(UpdaterTest, AnUntrustedServerCertificateIsRefused) {
    // The served package and signature are good, so the only failing step is the TLS check on the
    // feed request.
    auto feed = serve_release("0.2.0", signature_b64(*key_, new_bytes));
    UpdaterSettings s = settings();
    s.ca_file.clear();  // the system store does not know the test CA
    auto r = check_and_install(feed, s);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("could not reach the release feed"))
        << r.error().text();
    expect_old_file_untouched();
}

// The default 302 status is used for a redirect when the case does not pick another one.
HttpsRoute redirect_to(const std::string& location, unsigned status = 302) {
    return {.status = status, .body = "moved", .headers = {{"Location", location}}};
}

TEST_F(UpdaterTest, RedirectsAreFollowedWithinHttps) {
    const std::string sig = signature_b64(*key_, new_bytes);
    // The package answer is served at /pkg-moved, and /pkg is made a 308 redirect to it below. The
    // feed, reached by a 301 with a relative Location, still names /pkg.
    server_->set_route(prefix_ + "/pkg-moved", {.body = new_bytes});
    serve_release("0.2.0", sig, server_->url(prefix_ + "/pkg"));
    server_->set_route(prefix_ + "/pkg", redirect_to(server_->url(prefix_ + "/pkg-moved"), 308));
    server_->set_route(prefix_ + "/old-feed", redirect_to(prefix_ + "/feed", 301));  // relative
    std::size_t before = server_->requests().size();

    auto r = check_and_install(server_->url(prefix_ + "/old-feed"));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, std::optional<std::string>("0.2.0"));
    EXPECT_EQ(vexa::testing::read_file(appimage_), new_bytes);
    auto seen = server_->requests();
    // Exactly four requests, one per hop, in the order old feed, feed, package, moved package.
    ASSERT_EQ(seen.size(), before + 4);
    const char* paths[] = {"/old-feed", "/feed", "/pkg", "/pkg-moved"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(seen[before + i].path, prefix_ + paths[i]);
    // The redirected package request still asks for binary content.
    EXPECT_EQ(seen[before + 3].header("Accept"), "application/octet-stream");
}

// Nothing is sent in clear text: a package URL or a redirect target that is not https is
// refused before any request goes to it.
TEST_F(UpdaterTest, NoRequestGoesOutInClearText) {
    struct Case {
        std::string name;
        std::function<std::string(UpdaterTest&)> serve;  // gives the feed URL
        std::function<std::string(UpdaterTest&)> error;
    };
    const std::string sig = signature_b64(*key_, new_bytes);
    // Builds a URL on the clear-text server under the running test's prefix.
    auto plain_url = [](UpdaterTest& t, const char* leaf) { return plain_->url(t.prefix_ + leaf); };
    const Case cases[] = {
        {"package at an http URL",
         [&](UpdaterTest& t) { return t.serve_release("0.2.0", sig, plain_url(t, "/pkg")); },
         [&](UpdaterTest& t) {
             // The package URL is refused by its scheme before any request. The clear-text
             // server's empty log below shows that.
             return fmt::format("cannot request the update package: \"{}\" is not an https URL",
                                plain_url(t, "/pkg"));
         }},
        {"feed redirected to http",
         [&](UpdaterTest& t) {
             server_->set_route(t.prefix_ + "/feed", redirect_to(plain_url(t, "/feed")));
             return server_->url(t.prefix_ + "/feed");
         },
         [&](UpdaterTest& t) {
             return "the release feed was redirected away from https (to " + plain_url(t, "/feed") +
                    ")";
         }},
        {"feed redirected to http at the second hop",
         [&](UpdaterTest& t) {
             // The first hop, a 307, stays on https. The 303 at the second hop is the one refused,
             // so every hop is checked.
             server_->set_route(t.prefix_ + "/feed", redirect_to(t.prefix_ + "/hop", 307));
             server_->set_route(t.prefix_ + "/hop", redirect_to(plain_url(t, "/feed"), 303));
             return server_->url(t.prefix_ + "/feed");
         },
         [&](UpdaterTest& t) {
             return "the release feed was redirected away from https (to " + plain_url(t, "/feed") +
                    ")";
         }},
        {"package redirected to http",
         [&](UpdaterTest& t) {
             auto feed = t.serve_release("0.2.0", sig);
             server_->set_route(t.prefix_ + "/pkg", redirect_to(plain_url(t, "/pkg"), 301));
             return feed;
         },
         [&](UpdaterTest& t) {
             return "the update package was redirected away from https (to " +
                    plain_url(t, "/pkg") + ")";
         }},
        {"endless redirects",
         [&](UpdaterTest& t) {
             // A route that redirects to itself. It ends once the redirect limit of 5 is passed.
             server_->set_route(t.prefix_ + "/feed", redirect_to(t.prefix_ + "/feed"));
             return server_->url(t.prefix_ + "/feed");
         },
         [&](UpdaterTest&) -> std::string {
             return "the release feed was redirected more than 5 times";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        auto r = check_and_install(c.serve(*this));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), c.error(*this));
        // The text after << is only built when the check fails, and then the log is not empty, so
        // front() has an element.
        EXPECT_TRUE(plain_->requests().empty()) << plain_->requests().front().path;
        expect_old_file_untouched();
    }
}

// A TCP port that takes connections (the kernel completes them) and never says a word.
class SilentPort {
  public:
    // The address is zeroed, so the port is 0 and the kernel picks one, which getsockname reads
    // back. The socket listens with a backlog of 8 but never accepts or reads, so a client
    // connects and then waits for a TLS answer that never comes.
    SilentPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* generic = reinterpret_cast<sockaddr*>(&address);
        if (fd_ < 0 || ::bind(fd_, generic, length) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, generic, &length) != 0) {
            // On failure port_ stays 0. The test records the failure and goes on, and requests to
            // that URL then fail in other ways.
            ADD_FAILURE() << "cannot listen on loopback: " << std::strerror(errno);
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    std::string url(const std::string& path) const {
        // An https URL, so the updater's scheme check passes and it reaches the TLS handshake.
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    int fd_;
    uint16_t port_ = 0;
};

// A server that stops sending, or sends too slowly, ends the check with an error within its
// deadline instead of holding it; nothing is installed.
TEST_F(UpdaterTest, SlowServersEndTheCheck) {
    using namespace std::chrono_literals;
    using Pace = HttpsRoute::Pace;
    struct Case {
        std::string name;
        std::function<std::string(UpdaterTest&)> serve;  // gives the feed URL
        std::string error;
    };
    // Only the slow leg gets a short limit, so that a loaded machine cannot fail the other.
    SilentPort silent;
    const std::string sig = signature_b64(*key_, new_bytes);
    // The texts carry the 700 ms and 4096 bytes set in the loop below.
    const std::string feed_late = "the release feed did not arrive within 700 ms";
    const std::string package_stalled =
        "the update package stalled: fewer than 4096 bytes arrived in 700 ms";
    auto feed_route = [](UpdaterTest& t, HttpsRoute route) {
        server_->set_route(t.prefix_ + "/feed", std::move(route));
        return server_->url(t.prefix_ + "/feed");
    };
    auto package_route = [&](UpdaterTest& t, HttpsRoute route) {
        auto feed = t.serve_release("0.2.0", sig);
        server_->set_route(t.prefix_ + "/pkg", std::move(route));
        return feed;
    };
    const Case cases[] = {
        {"feed server that never answers", [&](UpdaterTest&) { return silent.url("/feed"); },
         feed_late},
        {"feed that stops half-way",
         [&](UpdaterTest& t) {
             // Sends the first 300 of the 900 bytes, then nothing more.
             return feed_route(t,
                               {.body = std::string(900, ' '), .pace = Pace{.first_bytes = 300}});
         },
         feed_late},
        {"feed that drips",
         [&](UpdaterTest& t) {
             return feed_route(t,
                               {.body = std::string(900, ' '), .pace = Pace{.drip_every = 20ms}});
         },
         feed_late},
        {"package server that never answers",
         [&](UpdaterTest& t) {
             return t.serve_release("0.2.0", sig, silent.url(t.prefix_ + "/pkg"));
         },
         package_stalled},
        {"package that stops half-way",
         [&](UpdaterTest& t) {
             // Sends 100000 of the package's 200019 bytes, then stops.
             return package_route(t, {.body = new_bytes, .pace = Pace{.first_bytes = 100000}});
         },
         package_stalled},
        {"package that drips",
         [&](UpdaterTest& t) {
             return package_route(t, {.body = new_bytes, .pace = Pace{.drip_every = 20ms}});
         },
         package_stalled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        UpdaterSettings s = settings();
        // The case kind is picked from its expected text. Feed cases get a 700 ms feed deadline.
        // Package cases get a 700 ms stall timeout with 4096 bytes of required progress.
        if (c.error == feed_late) {
            s.feed_deadline = 700ms;
        } else {
            s.package_stall_timeout = 700ms;
            s.package_min_progress_bytes = 4096;
        }
        auto r = check_and_install(c.serve(*this), s);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), c.error);
        expect_old_file_untouched();
    }
}

TEST_F(UpdaterTest, InstallFailuresLeaveTheOldFile) {
    auto feed = serve_release("0.2.0", signature_b64(*key_, new_bytes));
    // An empty appimage_path stands for a run outside an AppImage. The check still runs, but
    // nothing is downloaded.
    UpdaterSettings unset = settings();
    unset.appimage_path.clear();
    std::size_t before = server_->requests().size();
    auto r = check_and_install(feed, unset);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "cannot install the update: APPIMAGE is not set (not running from an AppImage)");
    // Waiting for the feed request, then checking that the count is still one above `before`,
    // shows that the package was never requested.
    ASSERT_TRUE(server_->wait_for_requests(before + 1, request_deadline));
    EXPECT_EQ(server_->requests().size(), before + 1) << "no package download without APPIMAGE";

    // A write that fails half-way (here: over the file size limit) removes the partial file.
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // The 1000-byte limit is far below the 200019-byte package. Ignoring SIGXFSZ makes the
    // oversized write fail with EFBIG ("File too large") instead of ending the process.
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The limit and the handler are restored right after the call, before any assertion can leave
    // the test with them still set.
    r = check_and_install(feed);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "cannot install the update: write failed: File too large");
    expect_old_file_untouched();

    // Root can write into a read-only folder, so the next step would not fail for root.
    if (::geteuid() == 0) GTEST_SKIP() << "root can write into a read-only folder";
    ::chmod(app_dir_.c_str(), 0555);
    r = check_and_install(feed);
    ::chmod(app_dir_.c_str(), 0755);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with(
        fmt::format("cannot install the update: cannot create a file in {}:", app_dir_.string())))
        << r.error().text();
    expect_old_file_untouched();
}

TEST(UpdaterSettingsJson, ReadsThePluginSettings) {
    // Only "endpoints" and "pubkey" are given. Both are copied as they are, with no check of the
    // key text.
    auto s = settings_from_plugin_json(
        nlohmann::json::parse(R"({"endpoints":["https://a/f"],"pubkey":"UFVC"})"));
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(s->pubkey_base64, "UFVC");
    EXPECT_EQ(s->endpoints, std::vector<std::string>{"https://a/f"});
    // An empty endpoints array is not refused here: the second case fails only because "pubkey" is
    // missing.
    const std::pair<const char*, const char*> bad[] = {
        {R"([])", "updater settings: expected a JSON object"},
        {R"({"endpoints":[]})", "updater settings: \"pubkey\" must be a string"},
        {R"({"endpoints":{},"pubkey":"k"})", "updater settings: \"endpoints\" must be an array"},
        {R"({"endpoints":[1],"pubkey":"k"})",
         "updater settings: every entry of \"endpoints\" must be a string"},
    };
    for (auto [json, text] : bad) {
        auto r = settings_from_plugin_json(nlohmann::json::parse(json));
        ASSERT_FALSE(r) << json;
        EXPECT_EQ(r.error().text(), text);
    }
}

}  // namespace
}  // namespace shell::updater
