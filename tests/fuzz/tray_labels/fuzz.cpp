// Tray labels from arbitrary page input: the `labels` argument as parsed JSON, and one label as
// valid UTF-8. Whatever the page sends, a cleaned label is valid UTF-8 of at most 60
// characters, never empty, without control characters and without white space at either end;
// cleaning it again changes nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// The characters with the Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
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
    check_clean(vexa::sanitize_tray_label(label, defaults.open), defaults.open);
    check_clean(vexa::sanitize_tray_label(label, defaults.checkUpdates), defaults.checkUpdates);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    fuzz_json(input);
    fuzz_label(input);
    return 0;
}
