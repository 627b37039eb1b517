// Domain to ASCII: UTS 46 processing, non-transitional, with CheckBidi and CheckJoiners but
// without the hyphen and DNS-length checks. ICU's UTS 46 implementation is the one browsers use;
// libidn2 applies IDNA2008's stricter code point rules, which the URL Standard does not.
#include <unicode/uidna.h>

#include <memory>

#include "shell/support/host.hpp"

namespace shell::url {
namespace {

struct IdnaCloser {
    void operator()(UIDNA* p) const { uidna_close(p); }
};

// Created once; ICU's UIDNA is immutable and safe to share between threads.
const UIDNA* uts46() {
    static const std::unique_ptr<UIDNA, IdnaCloser> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* p =
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
        return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? p : nullptr);
    }();
    return instance.get();
}

// The checks that CheckHyphens=false and VerifyDnsLength=false switch off.
constexpr uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool is_ascii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

Result<std::string> uts46_to_ascii(std::string_view domain) {
    const UIDNA* idna = uts46();
    if (!idna) return fail("IDNA processing unavailable");
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t length =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                   out.data(), static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status)) return fail("invalid domain");
        if ((info.errors & ~kIgnoredErrors) != 0) {
            return failf("invalid domain (IDNA errors {:#x})", info.errors);
        }
        out.resize(static_cast<size_t>(length));
        return out;
    }
    return fail("invalid domain");
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
    std::string result;
    if (is_ascii(domain)) {
        // An ASCII domain is only lower-cased: "xn--" labels in it are not checked for valid
        // Punycode, as in current browsers and the standard's own test data.
        result = ascii_lower(domain);
    } else {
        auto mapped = uts46_to_ascii(domain);
        if (!mapped) return fail(mapped.error());
        result = std::move(*mapped);
    }
    if (result.empty()) return fail("empty host");
    return result;
}

}  // namespace shell::url
