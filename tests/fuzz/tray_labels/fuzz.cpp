// Tray labels from arbitrary page input: the `labels` argument as parsed JSON, and one label as
// valid UTF-8. Whatever the page sends, a cleaned label is valid UTF-8 of at most 60
// characters, never empty, without control characters and without white space at either end
// (as Unicode's own data in ICU classes them); cleaning it again changes nothing; it is the
// fallback or a run of the input's own characters in their order; a control character put
// anywhere into the input, or a blank after its end, changes nothing; and an input that is
// already clean comes back as it is.
#include <unicode/uchar.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/support/utf8.hpp"
#include "src/logic/tray_labels.hpp"

namespace {

[[noreturn]] void invariant_failed(std::string_view what, std::string_view label) {
    std::fprintf(stderr, "invariant failed: %.*s: \"%.*s\"\n", static_cast<int>(what.size()),
                 what.data(), static_cast<int>(label.size()), label.data());
    std::abort();
}

bool is_control(char32_t c) {
    return u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR;
}

bool is_white_space(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

// Whether `part` is `whole` with some characters left out.
bool is_subsequence(const std::vector<char32_t>& part, const std::vector<char32_t>& whole) {
    std::size_t i = 0;
    for (char32_t c : whole)
        if (i < part.size() && part[i] == c) ++i;
    return i == part.size();
}

void check_clean(const std::string& label, std::string_view fallback) {
    if (shell::utf8::sanitize(label) != label) invariant_failed("not valid UTF-8", label);
    const auto scalars = shell::utf8::decode(label);
    if (scalars.empty()) invariant_failed("empty", label);
    if (scalars.size() > 60) invariant_failed("more than 60 characters", label);
    for (char32_t c : scalars)
        if (is_control(c)) invariant_failed("control character", label);
    if (is_white_space(scalars.front()) || is_white_space(scalars.back()))
        invariant_failed("white space at an end", label);
    if (vexa::sanitize_tray_label(label, fallback) != label)
        invariant_failed("cleaning twice changes the label", label);
}

void check_labels(const vexa::TrayLabels& labels) {
    const vexa::TrayLabels defaults = vexa::default_tray_labels();
    check_clean(labels.open, defaults.open);
    check_clean(labels.newChat, defaults.newChat);
    check_clean(labels.newDecision, defaults.newDecision);
    check_clean(labels.checkUpdates, defaults.checkUpdates);
    check_clean(labels.restartToUpdate, defaults.restartToUpdate);
    check_clean(labels.quit, defaults.quit);
}

void fuzz_json(std::string_view input) {
    auto value = nlohmann::json::parse(input, nullptr, false);
    if (value.is_discarded()) return;
    auto decoded = vexa::decode_tray_labels(value);
    if (!decoded) {
        if (decoded.error().text().empty()) invariant_failed("refusal without a reason", input);
        return;
    }
    check_labels(vexa::clean_tray_labels(*decoded));
}

void fuzz_label(std::string_view input) {
    const std::string label = shell::utf8::sanitize(input);
    const vexa::TrayLabels defaults = vexa::default_tray_labels();
    const std::string cleaned = vexa::sanitize_tray_label(label, defaults.open);
    check_clean(cleaned, defaults.open);
    check_clean(vexa::sanitize_tray_label(label, defaults.checkUpdates), defaults.checkUpdates);

    const auto in = shell::utf8::decode(label);
    if (cleaned != defaults.open && !is_subsequence(shell::utf8::decode(cleaned), in))
        invariant_failed("characters the input does not hold, or out of order", label);

    // A control character anywhere is dropped before anything else looks at the text.
    const std::size_t cut = shell::utf8::keep_first(label, in.size() / 2).size();
    const std::string with_control = label.substr(0, cut) + "\x07" + label.substr(cut);
    if (vexa::sanitize_tray_label(with_control, defaults.open) != cleaned)
        invariant_failed("a control character changes the result", label);
    if (vexa::sanitize_tray_label(label + " ", defaults.open) != cleaned)
        invariant_failed("a blank after the end changes the result", label);

    bool already_clean =
        !in.empty() && in.size() <= 60 && !is_white_space(in.front()) && !is_white_space(in.back());
    for (char32_t c : in) already_clean = already_clean && !is_control(c);
    if (already_clean && cleaned != label) invariant_failed("a clean label is changed", label);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    fuzz_json(input);
    fuzz_label(input);
    return 0;
}
