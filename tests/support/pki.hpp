#pragma once
// A throw-away certificate authority and a server certificate for 127.0.0.1 and localhost,
// made at test time with the real openssl tool.

#include <filesystem>
#include <string>
#include <vector>

#include "shell/support/error.hpp"

namespace vexa::testing {

struct TestPki {
    std::filesystem::path ca_cert;      // PEM; trust this one
    std::filesystem::path server_cert;  // PEM, signed by the CA
    std::filesystem::path server_key;   // PEM, unencrypted
};

// Writes ca.pem, ca.key, server.pem and server.key into `folder` (which must exist).
shell::Result<TestPki> make_test_pki(const std::filesystem::path& folder);

// Runs a program (looked up in PATH) with arguments and waits for it; its standard output on
// exit status 0, else an error with its standard error.
shell::Result<std::string> run_tool(const std::vector<std::string>& argv);

}  // namespace vexa::testing
