// minisign keys and signatures on arbitrary input: the input as a public key, as signature text
// (plain and in the feed's base64 form) and as the signed bytes, against a fixed key. Nothing
// crashes, and verification succeeds only for the one package and signature that really match.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "shell/services/updater/minisign.hpp"
#include "shell/support/base64.hpp"

namespace {

using shell::updater::PublicKey;
using shell::updater::Signature;

// A key made with `minisign -G -W` for this target only, and its signature of kSignedData.
constexpr std::string_view kPublicKey =
    "untrusted comment: minisign public key 1C29622B4D3A0454\n"
    "RWRUBDpNK2IpHLBj6acBUY9yfH7NxiY/iXGn/8bHaFpfNzbXk1pdpV6C\n";
constexpr std::string_view kSignedData = "vexa-0.2.0-x86_64.AppImage bytes";
constexpr std::string_view kSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RURUBDpNK2IpHEDtijAafkKxv0nUqJCuHBMTpSxwWgDht4pDqIbKC0+SQ82FAStnWVK1br/vwzWCbNa5Ns/"
    "TlhnmrWQyN8c4QQs=\n"
    "trusted comment: timestamp:1700000000\tfile:good\thashed\n"
    "h/Q2Gw2+LqTR2x3PN6opTmKRfDexxm+ZhJYxulBeTOkyH5PSSxs03VrAl1b9b37m2qc5JYW1E1sk39xVJV1YAA==\n";

[[noreturn]] void invariant_failed(std::string_view what) {
    std::fprintf(stderr, "invariant failed: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

struct Fixed {
    PublicKey key;
    Signature signature;
};

// Checks once that the fixed pair verifies, so that every refusal below means something.
const Fixed& fixed() {
    static const Fixed f = [] {
        auto key = shell::updater::parse_public_key(kPublicKey);
        auto sig = shell::updater::parse_signature(kSignature);
        if (!key || !sig) invariant_failed("the fixed key or signature does not parse");
        if (!shell::updater::verify(*key, *sig, bytes_of(kSignedData)))
            invariant_failed("the fixed signature does not verify");
        return Fixed{*key, *sig};
    }();
    return f;
}

bool same_signature(const Signature& a, const Signature& b) {
    return a.algorithm == b.algorithm && a.key_id == b.key_id && a.signature == b.signature &&
           a.trusted_comment == b.trusted_comment && a.global_signature == b.global_signature;
}

// Signature text from the input verifies the fixed package only when it is the real signature.
void check_signature_text(std::string_view text, std::span<const uint8_t> input) {
    auto sig = shell::updater::parse_signature(text);
    if (!sig) return;
    if (shell::updater::verify(fixed().key, *sig, bytes_of(kSignedData)) &&
        !same_signature(*sig, fixed().signature))
        invariant_failed("a signature that was never made verifies");
    // A signature file cannot sign its own text.
    if (shell::updater::verify(fixed().key, *sig, input))
        invariant_failed("a signature verifies itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::span<const uint8_t> bytes(data, size);

    const bool verifies =
        static_cast<bool>(shell::updater::verify(fixed().key, fixed().signature, bytes));
    if (verifies != (input == kSignedData))
        invariant_failed("verify disagrees on the package bytes");

    check_signature_text(input, bytes);
    if (auto decoded = shell::base64::decode(input)) {
        const std::string text(decoded->begin(), decoded->end());
        check_signature_text(text, bytes);
    }

    if (auto key = shell::updater::parse_public_key(input)) {
        const bool same = key->key_id == fixed().key.key_id && key->key == fixed().key.key;
        if (shell::updater::verify(*key, fixed().signature, bytes_of(kSignedData)) && !same)
            invariant_failed("another key verifies the fixed signature");
    }
    return 0;
}
