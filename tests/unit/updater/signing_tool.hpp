#pragma once
// Keys and signatures made by the real minisign tool, and temporary folders, for these tests.

#include <filesystem>
#include <string>

#include "shell/support/error.hpp"
#include "tests/support/file_text.hpp"

namespace vexa::testing {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

struct MinisignKey {
    std::filesystem::path public_file, secret_file;
    std::string public_text() const;
    std::string public_base64() const;  // as the updater settings carry it
};

enum class SignatureKind { Prehashed, Legacy };

// A fresh key pair without a password in `folder`.
shell::Result<MinisignKey> make_minisign_key(const std::filesystem::path& folder);

// Signs `bytes` (written to `folder`/name) and gives the text of the .minisig file.
shell::Result<std::string> minisign_sign(const MinisignKey& key,
                                         const std::filesystem::path& folder,
                                         const std::string& name, const std::string& bytes,
                                         SignatureKind kind);

}  // namespace vexa::testing
