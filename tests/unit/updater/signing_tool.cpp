/*
 * Implements the test helpers by running the minisign tool through run_tool and reading the files
 * it writes with read_file. Keys and signatures stay as files in folders the caller chooses,
 * usually inside a TempDir, and a tool failure comes back as that run's error.
 */
#include "signing_tool.hpp"

#include <glib.h>

#include "shell/core/gobject_ptr.hpp"
#include "shell/support/base64.hpp"
#include "tests/support/pki.hpp"

namespace vexa::testing {

TempDir::TempDir() {
    shell::ErrorPtr error;
    // g_dir_make_tmp creates a new folder in the system temporary folder, with the XXXXXX of the
    // template replaced by a unique part.
    path_ = shell::take_string(g_dir_make_tmp("vexa-updater-XXXXXX", error.out_param()));
}

TempDir::~TempDir() {
    std::error_code ec;
    // Owner rights are added back first, so a folder that a test made read-only can still be
    // emptied. The error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string MinisignKey::public_text() const {
    return read_file(public_file);
}
std::string MinisignKey::public_base64() const {
    return shell::base64::encode(public_text());
}

shell::Result<MinisignKey> make_minisign_key(const std::filesystem::path& folder) {
    MinisignKey key{folder / "key.pub", folder / "key.sec"};
    auto r = run_tool(
        {"minisign", "-G", "-W", "-p", key.public_file.string(), "-s", key.secret_file.string()});
    if (!r) return shell::fail(r.error());
    return key;
}

shell::Result<std::string> minisign_sign(const MinisignKey& key,
                                         const std::filesystem::path& folder,
                                         const std::string& name, const std::string& bytes,
                                         SignatureKind kind) {
    auto file = folder / name;
    write_file(file, bytes);
    std::vector<std::string> argv = {"minisign", "-S",         "-s", key.secret_file.string(),
                                     "-m",       file.string()};
    // -l asks for a legacy signature. Without it, the signature is the Prehashed kind.
    if (kind == SignatureKind::Legacy) argv.push_back("-l");
    auto r = run_tool(argv);
    if (!r) return shell::fail(r.error());
    // The tool writes the signature beside the signed file, under the same name with ".minisig"
    // added.
    return read_file(file.string() + ".minisig");
}

}  // namespace vexa::testing
