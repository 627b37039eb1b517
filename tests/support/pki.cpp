/*
 * Builds a short-lived certificate authority and server certificate by running the openssl
 * command-line tool. run_tool spawns one program synchronously and captures its output.
 * make_test_pki writes an extension file, then runs three steps in order: a self-signed CA, a
 * server key with a signing request, and the CA signing that request. Each step needs files the
 * previous one wrote, so the first failure ends the chain.
 */
#include "tests/support/pki.hpp"

#include <glib.h>

#include <fstream>

#include "shell/core/gobject_ptr.hpp"

namespace vexa::testing {

shell::Result<std::string> run_tool(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // g_spawn_sync wants a null-terminated char* array; these pointers stay valid only while argv
    // lives.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    char* out = nullptr;
    char* err = nullptr;
    int status = 0;
    shell::ErrorPtr error;
    gboolean ran = g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                nullptr, &out, &err, &status, error.out_param());
    // Both buffers are handed over before any return, so they are dealt with on every path,
    // including a failed spawn.
    std::string out_text = shell::take_string(out);
    std::string err_text = shell::take_string(err);
    if (!ran) return shell::failf("{}: {}", argv.front(), error.text());
    // A program that started but exited non-zero or died by a signal ends up here, and its
    // standard error becomes the message.
    if (!g_spawn_check_wait_status(status, nullptr)) {
        return shell::failf("{} failed: {}", argv.front(), err_text);
    }
    return out_text;
}

shell::Result<TestPki> make_test_pki(const std::filesystem::path& folder) {
    TestPki pki{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
    const std::string ca_key = (folder / "ca.key").string();
    const std::string csr = (folder / "server.csr").string();
    const std::string ext = (folder / "server.ext").string();
    std::ofstream(ext) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                          "basicConstraints=CA:FALSE\n"
                          "keyUsage=critical,digitalSignature\n"
                          "extendedKeyUsage=serverAuth\n";
    const std::vector<std::vector<std::string>> steps = {
        {"openssl",
         "req",
         "-x509",
         "-newkey",
         "ec",
         "-pkeyopt",
         "ec_paramgen_curve:prime256v1",
         "-nodes",
         "-keyout",
         ca_key,
         "-out",
         pki.ca_cert.string(),
         "-days",
         "2",
         "-subj",
         "/CN=vexa test CA",
         "-addext",
         "basicConstraints=critical,CA:TRUE",
         "-addext",
         "keyUsage=critical,keyCertSign,cRLSign"},
        {"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", pki.server_key.string(), "-out", csr, "-subj", "/CN=127.0.0.1"},
        {"openssl", "x509", "-req", "-in", csr, "-CA", pki.ca_cert.string(), "-CAkey", ca_key,
         "-CAcreateserial", "-out", pki.server_cert.string(), "-days", "2", "-extfile", ext},
    };
    // The steps are taken in order and the first error is returned as is; files already written
    // are left in the folder.
    for (const auto& step : steps) {
        if (auto r = run_tool(step); !r) return shell::fail(r.error());
    }
    return pki;
}

}  // namespace vexa::testing
