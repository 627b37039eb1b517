/*
 * Makes the per-process invoke key by filling 32 bytes from getrandom and writing each as two
 * lower-case hex digits, and compares keys without stopping at the first differing byte.
 */
#include "shell/webview/invoke_key.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace shell::webview {

namespace {

constexpr size_t kKeyBytes = 32;

Result<> fill_random(uint8_t* out, size_t size) {
    size_t filled = 0;
    while (filled < size) {
        // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
        // retries on EINTR and advances by the count read until every byte is filled.
        ssize_t n = getrandom(out + filled, size - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failf("could not read the system random source: {}", std::strerror(errno));
        }
        filled += static_cast<size_t>(n);
    }
    return {};
}

}  // namespace

Result<std::string> generate_invoke_key() {
    std::array<uint8_t, kKeyBytes> bytes{};
    auto filled = fill_random(bytes.data(), bytes.size());
    if (!filled) return fail(filled.error());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    key.reserve(kKeyBytes * 2);
    for (uint8_t b : bytes) {
        // High nibble first: byte 0xA7 becomes "a7", so the key is 64 characters.
        key.push_back(kHex[b >> 4]);
        key.push_back(kHex[b & 0x0f]);
    }
    return key;
}

bool keys_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    volatile unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

}  // namespace shell::webview
