// Which servers the updater's transport trusts: the store's (here a stand-in for the system's,
// which knows no loopback CA) and, besides them, those of the extra CA file.

#include <gtest/gtest.h>

#include <memory>

#include "shell/services/updater/http_get.hpp"
#include "signing_tool.hpp"
#include "tests/support/https_fixture.hpp"

namespace shell::updater {
namespace {

namespace fs = std::filesystem;
using vexa::testing::HttpsFixture;
using vexa::testing::TestPki;

// A server certificate from `pki`'s CA for a name that is not 127.0.0.1.
Result<TestPki> misnamed_server(const TestPki& pki, const fs::path& folder) {
    // The new certificate reuses the CA of `pki` and only adds a server key and certificate in
    // `folder`, so it is signed by a CA the client may trust and differs from a good server only
    // in the name it carries.
    TestPki out{pki.ca_cert, folder / "misnamed.pem", folder / "misnamed.key"};
    const std::string csr = (folder / "misnamed.csr").string();
    const std::string ext = (folder / "misnamed.ext").string();
    // The extension file gives the certificate one DNS subject alternative name and marks it for
    // server authentication, so when this server is refused, the refusal comes from the host-name
    // check and not from the chain.
    vexa::testing::write_file(ext,
                              "subjectAltName=DNS:elsewhere.example\n"
                              "extendedKeyUsage=serverAuth\n");
    // The first step makes a fresh P-256 key with no passphrase (-nodes) and a request for it. The
    // second signs that request with the CA key, which is expected as ca.key beside the CA
    // certificate. -CAcreateserial writes a serial file into that same folder, and the certificate
    // is valid for 2 days.
    const std::vector<std::vector<std::string>> steps = {
        {"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", out.server_key.string(), "-out", csr, "-subj",
         "/CN=elsewhere.example"},
        {"openssl", "x509", "-req", "-in", csr, "-CA", pki.ca_cert.string(), "-CAkey",
         (pki.ca_cert.parent_path() / "ca.key").string(), "-CAcreateserial", "-out",
         out.server_cert.string(), "-days", "2", "-extfile", ext},
    };
    // The first failing step ends the helper with that step's error. Files from earlier steps stay
    // in `folder` until the TempDir is removed.
    for (const auto& step : steps) {
        if (auto r = vexa::testing::run_tool(step); !r) return fail(r.error());
    }
    return out;
}

// All tests share one set of PKIs and servers, built once per suite and reached through static
// members.
class HttpTrustTest : public ::testing::Test {
  protected:
    // Each PKI gets its own subfolder, so the three CAs share no files. The push order fixes what
    // store(), extra() and unknown() return.
    static void SetUpTestSuite() {
        dir_ = new vexa::testing::TempDir();
        for (const char* name : {"store", "extra", "unknown"}) {
            fs::create_directory(dir_->path() / name);
            auto pki = vexa::testing::make_test_pki(dir_->path() / name);
            // An ASSERT in this static setup only returns from SetUpTestSuite. The rest of the
            // setup is then skipped, and the tests fail when they use it.
            ASSERT_TRUE(pki) << pki.error().text();
            pkis_.push_back(*pki);
        }
        auto misnamed = misnamed_server(extra(), dir_->path() / "extra");
        ASSERT_TRUE(misnamed) << misnamed.error().text();
        // Servers are started in the order of the Server enum, so servers_[server] is the server
        // for that enum value.
        for (const TestPki& pki : {store(), extra(), unknown(), *misnamed}) {
            auto server = HttpsFixture::start(pki);
            ASSERT_TRUE(server) << server.error().text();
            (*server)->set_route("/f", {.body = "hello"});
            servers_.push_back(std::move(*server));
        }
    }
    // The servers are cleared before dir_ is deleted, so they are gone before the folder holding
    // their keys and certificates is removed.
    static void TearDownTestSuite() {
        servers_.clear();
        pkis_.clear();
        delete dir_;
    }

    static const TestPki& store() { return pkis_[0]; }
    static const TestPki& extra() { return pkis_[1]; }
    static const TestPki& unknown() { return pkis_[2]; }
    enum Server { by_store, by_extra, by_unknown, by_extra_misnamed };

    // Each call loads a fresh database from the store CA's file and passes it as trust_store.
    // with_ca_file adds extra's CA file, and an empty string means no extra file. The 100-byte
    // body cap is well above the 5-byte answer.
    static Result<HttpAnswer> get(Server server, bool with_ca_file) {
        ErrorPtr error;
        auto trust_store = GObjectPtr<GTlsDatabase>::adopt(
            g_tls_file_database_new(store().ca_cert.c_str(), error.out_param()));
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
        // returns a value. A failed load still goes on to the request.
        EXPECT_TRUE(trust_store) << error.text();
        return http_get({.url = servers_[server]->url("/f"),
                         .accept = "text/plain",
                         .ca_file = with_ca_file ? extra().ca_cert.string() : "",
                         .trust_store = trust_store,
                         .max_body_bytes = 100,
                         .limits = {.deadline = std::chrono::seconds(30)},
                         .subject = "the thing"});
    }

    static inline vexa::testing::TempDir* dir_ = nullptr;
    static inline std::vector<TestPki> pkis_;
    static inline std::vector<std::unique_ptr<HttpsFixture>> servers_;
};

TEST_F(HttpTrustTest, TheCaFileIsTrustedBesidesTheStore) {
    struct Case {
        const char* name;
        Server server;
        bool with_ca_file;
        bool trusted;
    };
    // The cases cover each CA with and without the file, so the extra file adds trust (the file's
    // CA passes only with it) without removing the store's. The wrong name under a trusted CA is
    // still refused.
    const Case cases[] = {
        {"store's CA, with the file", by_store, true, true},
        {"file's CA", by_extra, true, true},
        {"unknown CA", by_unknown, true, false},
        {"file's CA, but for another host name", by_extra_misnamed, true, false},
        {"store's CA, no file", by_store, false, true},
        {"file's CA, no file", by_extra, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = get(c.server, c.with_ca_file);
        if (c.trusted) {
            ASSERT_TRUE(r) << r.error().text();
            EXPECT_EQ(r->status, 200u);
            EXPECT_EQ(r->body, "hello");
        } else {
            // For untrusted cases, the error must begin with the subject and URL passed to
            // http_get. The TLS detail that follows is not compared.
            ASSERT_FALSE(r);
            EXPECT_TRUE(r.error().text().starts_with(
                fmt::format("could not reach the thing ({}): ", servers_[c.server]->url("/f"))))
                << r.error().text();
        }
    }
}

// Here no trust_store is given, and the CA file path names a file that was never written. The
// expected prefix shows that loading the file fails, rather than the certificate check.
TEST_F(HttpTrustTest, AnUnreadableCaFileIsAnError) {
    auto r = http_get({.url = servers_[by_extra]->url("/f"),
                       .ca_file = (dir_->path() / "missing.pem").string(),
                       .max_body_bytes = 100,
                       .subject = "the thing"});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("cannot load the trusted certificates"))
        << r.error().text();
}

}  // namespace
}  // namespace shell::updater
