#pragma once
// minisign public keys and signatures (https://jedisct1.github.io/minisign/), verified with
// libsodium. Pure: the texts and bytes come from the caller.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/support/error.hpp"

namespace shell::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};  // Ed25519
};

enum class SignatureAlgorithm {
    Legacy,     // "Ed": Ed25519 over the bytes themselves
    Prehashed,  // "ED": Ed25519 over BLAKE2b-512 of the bytes
};

struct Signature {
    SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed;
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;                      // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};  // over signature + trusted_comment
};

// The text of a public-key file: an untrusted-comment line, then base64 of "Ed", id and key.
Result<PublicKey> parse_public_key(std::string_view text);

// The text of a .minisig file: untrusted comment, base64 of algorithm, id and signature,
// trusted comment, base64 of the global signature.
Result<Signature> parse_signature(std::string_view text);

// Checks the key id, the signature of `bytes` and the global signature of the trusted comment.
// Errors read "signature verification failed: ...".
Result<> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> bytes);

}  // namespace shell::updater
