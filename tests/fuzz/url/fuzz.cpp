// The URL parser on arbitrary bytes, alone and against fixed bases. A parsed URL's serialization
// must parse again to the same serialization, and form-urlencoded parsing must survive a round
// trip through its serializer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "shell/support/url.hpp"

namespace {

using shell::url::Url;

// Writes both texts to stderr and aborts, so the fuzzer keeps the input that reached this as a
// crash.
[[noreturn]] void invariant_failed(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "invariant failed: %.*s: %.*s\n", static_cast<int>(what.size()),
                 what.data(), static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// A refused parse is allowed. For a parsed URL, its href must be pure ASCII and must parse again,
// without a base, to exactly the same href.
void check_round_trip(const shell::Result<Url>& parsed) {
    if (!parsed) return;
    const std::string& href = parsed->href();
    for (char c : href) {
        if (static_cast<unsigned char>(c) >= 0x80) invariant_failed("href is not ASCII", href);
    }
    auto again = Url::parse(href);
    if (!again) invariant_failed("href does not parse", href);
    if (again->href() != href) invariant_failed("href changes on a second parse", href);
    (void)parsed->origin().serialize();
}

// Compares against the parsed pairs, not the raw input, because many byte spellings can parse to
// the same pairs; serializing and parsing again must give those pairs back.
void check_form(std::string_view input) {
    auto pairs = shell::url::form_urlencoded_parse(input);
    auto back = shell::url::form_urlencoded_parse(shell::url::form_urlencoded_serialize(pairs));
    if (back != pairs) invariant_failed("form-urlencoded round trip", input);
}

// A fixed base that fails to parse aborts on the first input, before any fuzzed text is looked at.
Url base(std::string_view text) {
    auto parsed = Url::parse(text);
    if (!parsed) invariant_failed("fixed base does not parse", text);
    return *parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Static, so each base is parsed once per process and reused for every input.
    static const Url https_base = base("https://h.example/company-platform/a?q#f");
    static const Url file_base = base("file:///C:/dir/file");
    static const Url opaque_base = base("sc:opaque?q");
    // Parses the same bytes alone and against three bases with different schemes and path shapes,
    // and checks each result the same way.
    check_round_trip(Url::parse(input));
    check_round_trip(Url::parse(input, &https_base));
    check_round_trip(Url::parse(input, &file_base));
    check_round_trip(Url::parse(input, &opaque_base));
    check_form(input);
    return 0;
}
