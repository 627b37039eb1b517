/*
 * Parses minisign key and signature texts into fixed-size arrays and checks a signature with
 * libsodium. Both parsers split the text into lines, require the comment prefixes at fixed
 * positions, and decode each base64 line to an exact length before copying slices out by offset.
 * verify compares key ids, then checks the Ed25519 signature over the bytes or over their BLAKE2b
 * digest, and finally checks the global signature over the signature and the trusted comment.
 */
#include "shell/services/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "shell/support/base64.hpp"

namespace shell::updater {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// Lines without their ending; a final newline does not start another line.
std::vector<std::string_view> lines_of(std::string_view text) {
    // "a\nb\n" gives two lines, "a\r\nb" gives "a" and "b", and "a\n\nb" keeps the empty middle
    // line, so a blank line changes the count the parsers expect.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

Result<std::vector<std::uint8_t>> decode_exact(std::string_view line, std::size_t size,
                                               std::string_view what) {
    auto bytes = base64::decode(line);
    if (!bytes) return failf("{}: {}", what, bytes.error().text());
    // The exact length is what lets callers copy fixed slices by offset without further bounds
    // checks.
    if (bytes->size() != size) {
        return failf("{}: expected {} bytes, found {}", what, size, bytes->size());
    }
    return bytes;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::uint8_t* from) {
    std::copy(from, from + N, out.begin());
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
    auto lines = lines_of(text);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) {
        return fail("invalid public key: expected an untrusted comment line and a key line");
    }
    // 42 bytes: the 2-byte tag, the 8-byte key id at offset 2 and the 32-byte key at offset 10.
    auto bytes = decode_exact(lines[1], 42, "invalid public key");
    if (!bytes) return fail(bytes.error());
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return fail("invalid public key: not an Ed25519 minisign key");
    }
    PublicKey key;
    copy_into(key.key_id, bytes->data() + 2);
    copy_into(key.key, bytes->data() + 10);
    return key;
}

Result<Signature> parse_signature(std::string_view text) {
    auto lines = lines_of(text);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix)) {
        return fail("malformed signature: expected the four lines of a minisign signature file");
    }
    // 74 bytes: the 2-byte algorithm tag, the 8-byte key id at offset 2 and the 64-byte signature
    // at offset 10.
    auto head = decode_exact(lines[1], 74, "malformed signature");
    if (!head) return fail(head.error());
    auto global = decode_exact(lines[3], 64, "malformed signature: global signature");
    if (!global) return fail(global.error());
    Signature sig;
    std::string_view tag(reinterpret_cast<const char*>(head->data()), 2);
    if (tag == "ED") {
        sig.algorithm = SignatureAlgorithm::Prehashed;
    } else if (tag == "Ed") {
        sig.algorithm = SignatureAlgorithm::Legacy;
    } else {
        return fail("malformed signature: unknown signature algorithm");
    }
    copy_into(sig.key_id, head->data() + 2);
    copy_into(sig.signature, head->data() + 10);
    // Kept exactly as written after the prefix, less only a trailing \r, because the global
    // signature covers these bytes.
    sig.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    copy_into(sig.global_signature, global->data());
    return sig;
}

Result<> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> bytes) {
    // sodium_init returns 1 when libsodium is already initialised, so only a negative result is a
    // failure, and calling it on every verify is harmless.
    if (sodium_init() < 0) return fail("signature verification failed: libsodium is unusable");
    if (key.key_id != sig.key_id) {
        return fail("signature verification failed: the signature was made with another key");
    }
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    std::span<const std::uint8_t> message = bytes;
    if (sig.algorithm == SignatureAlgorithm::Prehashed) {
        // Prehashed signatures cover the unkeyed 64-byte BLAKE2b digest of the bytes instead of
        // the bytes themselves.
        crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0);
        message = digest;
    }
    if (crypto_sign_verify_detached(sig.signature.data(), message.data(), message.size(),
                                    key.key.data()) != 0) {
        return fail("signature verification failed: the package does not match its signature");
    }
    // The global message is the 64 signature bytes followed directly by the trusted comment's
    // bytes, with no separator.
    std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
    global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(),
                                    key.key.data()) != 0) {
        return fail("signature verification failed: the trusted comment does not match");
    }
    return {};
}

}  // namespace shell::updater
