/*
 * Checks the updater's minisign parsing and verification against keys and signatures made by the
 * real minisign tool. The suite makes two key pairs once, in subfolders a and b of a temporary
 * folder. sign() runs the tool and parses its output, and public_key() parses the .pub text. Both
 * record a failure and return an empty value rather than stopping, so each test still reaches its
 * own assertions. Verification must accept both signature algorithms and refuse, with a distinct
 * text, a changed package byte, a signature of another key and an edited trusted comment. A
 * separate test feeds malformed key and signature texts to the parsers.
 */
#include "shell/services/updater/minisign.hpp"

#include <gtest/gtest.h>

#include "signing_tool.hpp"

namespace shell::updater {
namespace {

using vexa::testing::SignatureKind;

// A view over the string's own bytes, with no copy. It is valid only while `s` lives and is not
// changed.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class Minisign : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new vexa::testing::TempDir();
        std::filesystem::create_directory(dir_->path() / "a");
        std::filesystem::create_directory(dir_->path() / "b");
        auto a = vexa::testing::make_minisign_key(dir_->path() / "a");
        auto b = vexa::testing::make_minisign_key(dir_->path() / "b");
        // Both keys are needed. If either tool run fails, setup stops here and key_ and other_
        // stay null.
        ASSERT_TRUE(a && b);
        key_ = new vexa::testing::MinisignKey(*a);
        other_ = new vexa::testing::MinisignKey(*b);
    }
    static void TearDownTestSuite() {
        delete key_;
        delete other_;
        delete dir_;
    }

    static Signature sign(const vexa::testing::MinisignKey& key, const std::string& bytes,
                          SignatureKind kind) {
        // Every call writes the package as "pkg" in the suite folder, replacing the previous one.
        // The signature file beside it is replaced the same way.
        auto text = vexa::testing::minisign_sign(key, dir_->path(), "pkg", bytes, kind);
        EXPECT_TRUE(text) << (text ? "" : text.error().text());
        // When the tool failed, the empty text is parsed too. That records a second failure
        // instead of returning early.
        auto sig = parse_signature(text ? *text : "");
        EXPECT_TRUE(sig) << (sig ? "" : sig.error().text());
        return sig ? *sig : Signature{};
    }
    static PublicKey public_key(const vexa::testing::MinisignKey& key) {
        auto pk = parse_public_key(key.public_text());
        EXPECT_TRUE(pk) << (pk ? "" : pk.error().text());
        return pk ? *pk : PublicKey{};
    }

    static inline vexa::testing::TempDir* dir_ = nullptr;
    static inline vexa::testing::MinisignKey* key_ = nullptr;
    static inline vexa::testing::MinisignKey* other_ = nullptr;
};

TEST_F(Minisign, VerifiesBothAlgorithmsAndRefusesATamperedByte) {
    // The package is 100007 bytes long. Byte 500 lies in the run of 'x', so flipping its low bit
    // below turns one 'x' into 'y'.
    const std::string package = std::string(100000, 'x') + "payload";
    for (auto kind : {SignatureKind::Prehashed, SignatureKind::Legacy}) {
        Signature sig = sign(*key_, package, kind);
        // The kind asked of the tool must come back as the algorithm recorded in the parsed
        // signature.
        EXPECT_EQ(sig.algorithm, kind == SignatureKind::Prehashed ? SignatureAlgorithm::Prehashed
                                                                  : SignatureAlgorithm::Legacy);
        EXPECT_TRUE(verify(public_key(*key_), sig, bytes_of(package)));
        std::string tampered = package;
        tampered[500] ^= 1;
        auto r = verify(public_key(*key_), sig, bytes_of(tampered));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(),
                  "signature verification failed: the package does not match its signature");
    }
}

// The signature is made by other_ and checked against key_'s public key. The text must name the
// key mismatch, not a content mismatch.
TEST_F(Minisign, RefusesASignatureOfAnotherKey) {
    const std::string package = "package";
    auto r = verify(public_key(*key_), sign(*other_, package, SignatureKind::Prehashed),
                    bytes_of(package));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "signature verification failed: the signature was made with another key");
}

TEST_F(Minisign, RefusesAnEditedTrustedComment) {
    const std::string package = "package";
    Signature sig = sign(*key_, package, SignatureKind::Prehashed);
    // Only the trusted comment changes and the package is intact. The comment is covered by the
    // signature, so verify must still fail.
    sig.trusted_comment += " edited";
    auto r = verify(public_key(*key_), sig, bytes_of(package));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "signature verification failed: the trusted comment does not match");
}

TEST(MinisignParse, RefusesMalformedFiles) {
    // One well-formed key line that parses after an "untrusted comment:" line, as the first check
    // shows. Each bad variant below then differs from a good file in a single way.
    const std::string key_line = "RWQGJAEWrQjjzHMcXyYp8iQ+Cdvm907+/aTPTnintlXXtWgubEtpVmwc";
    EXPECT_TRUE(parse_public_key("untrusted comment: k\n" + key_line + "\n"));
    // The bad keys are: an empty text, a key line with no comment line, a comment line without the
    // "untrusted comment:" form, the key line with its first four characters dropped, the key line
    // cut to its first 53 characters, and a good file followed by an extra line.
    const std::string keys[] = {
        "",
        key_line,
        "comment: k\n" + key_line + "\n",
        "untrusted comment: k\n" + key_line.substr(4) + "\n",
        "untrusted comment: k\nRWQ" + key_line.substr(3, 50) + "\n",
        "untrusted comment: k\n" + key_line + "\nextra\n",
    };
    // EXPECT instead of ASSERT, so every variant is tried. The text is read only when parsing
    // failed, since a success carries no error.
    for (const auto& text : keys) {
        auto r = parse_public_key(text);
        EXPECT_FALSE(r) << text;
        if (!r) {
            EXPECT_TRUE(r.error().text().starts_with("invalid public key")) << text;
        }
    }
    // The bad signatures are: an empty text, a file whose two data lines are the key line and not
    // signature data, and a signature line that is not base64.
    const std::string sigs[] = {
        "",
        "untrusted comment: s\n" + key_line + "\ntrusted comment: t\n" + key_line + "\n",
        "untrusted comment: s\nnot base64\ntrusted comment: t\nx\n",
    };
    for (const auto& text : sigs) {
        auto r = parse_signature(text);
        EXPECT_FALSE(r) << text;
        if (!r) {
            EXPECT_TRUE(r.error().text().starts_with("malformed signature")) << text;
        }
    }
}

}  // namespace
}  // namespace shell::updater
