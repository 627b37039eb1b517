/*
 * Decodes the page's tray labels from JSON, cleans them and stores them in TrayState. kFields ties
 * each JSON key and array position to a TrayLabels member, so decoding and cleaning walk the same
 * six fields in one order. decode_tray_labels starts from the defaults and overwrites what the
 * page supplies. clean_tray_labels then sanitizes each field against its own default. Finally,
 * store_tray_labels swaps the result in under the state lock and reports whether the menu needs a
 * rebuild.
 */
#include "src/logic/tray_labels.hpp"

#include <array>
#include <utility>
#include <vector>

#include "shell/support/args.hpp"
#include "shell/support/utf8.hpp"
#include "src/logic/shell_state.hpp"
#include "src/logic/text_limits.hpp"

namespace vexa {
namespace {

using Field = std::string TrayLabels::*;

// Field order is the array order the page may use, and the JSON keys name the fields.
constexpr std::array<std::pair<const char*, Field>, 6> kFields = {{
    {"open", &TrayLabels::open},
    {"newChat", &TrayLabels::newChat},
    {"newDecision", &TrayLabels::newDecision},
    {"checkUpdates", &TrayLabels::checkUpdates},
    {"restartToUpdate", &TrayLabels::restartToUpdate},
    {"quit", &TrayLabels::quit},
}};

// This covers the C0 controls, DEL and the C1 range.
bool is_control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

shell::Result<std::string> decode_label(const nlohmann::json& value) {
    // A non-string member, null included, fails the whole decode rather than counting as missing.
    if (!value.is_string()) return shell::fail(shell::invalid_type(value, "a string"));
    return value.get<std::string>();
}

shell::Result<TrayLabels> decode_object(const nlohmann::json& object) {
    TrayLabels labels = default_tray_labels();
    for (const auto& [key, field] : kFields) {
        auto member = object.find(key);
        // A missing key keeps its default; keys outside kFields are never looked at.
        if (member == object.end()) continue;
        auto text = decode_label(*member);
        if (!text) return shell::fail(text.error());
        labels.*field = std::move(*text);
    }
    return labels;
}

shell::Result<TrayLabels> decode_array(const nlohmann::json& array) {
    // More than six elements is an error. Fewer fill the leading fields, so ["A","B"] sets open
    // and newChat and leaves the rest at their defaults.
    if (array.size() > kFields.size())
        return shell::fail(shell::invalid_length(array.size(), "fewer elements in array"));
    TrayLabels labels = default_tray_labels();
    for (std::size_t i = 0; i < array.size(); ++i) {
        auto text = decode_label(array[i]);
        if (!text) return shell::fail(text.error());
        labels.*kFields[i].second = std::move(*text);
    }
    return labels;
}

}  // namespace

TrayLabels default_tray_labels() {
    return TrayLabels{
        .open = "Open vexa",
        .newChat = "New Chat",
        .newDecision = "New Decision",
        .checkUpdates = "Check for Updates\u2026",
        .restartToUpdate = "Restart to Update to {version}",
        .quit = "Quit vexa",
    };
}

std::string sanitize_tray_label(std::string_view label, std::string_view fallback) {
    std::vector<char32_t> kept;
    for (char32_t c : shell::utf8::decode(label)) {
        // This stops once 60 characters are kept; dropped controls do not count, so a
        // 100-character label yields its first 60 non-control characters.
        if (kept.size() == kTrayLabelLimit) break;
        if (!is_control(c)) kept.push_back(c);
    }
    // The limit applies before trimming, so leading blanks count toward it.
    auto first = kept.begin();
    auto last = kept.end();
    while (first != last && is_white_space(*first)) ++first;
    while (last != first && is_white_space(*(last - 1))) --last;
    // A label made only of controls and blanks gives the fallback.
    if (first == last) return std::string(fallback);
    std::string out;
    for (auto it = first; it != last; ++it) shell::utf8::append(out, *it);
    return out;
}

shell::Result<TrayLabels> decode_tray_labels(const nlohmann::json& value) {
    if (value.is_object()) return decode_object(value);
    if (value.is_array()) return decode_array(value);
    return shell::fail(shell::invalid_type(value, "struct TrayLabels"));
}

TrayLabels clean_tray_labels(const TrayLabels& labels) {
    const TrayLabels defaults = default_tray_labels();
    TrayLabels cleaned;
    for (const auto& [key, field] : kFields)
        cleaned.*field = sanitize_tray_label(labels.*field, defaults.*field);
    return cleaned;
}

bool store_tray_labels(TrayState& state, TrayLabels cleaned, bool decisions) {
    bool changed = false;
    {
        std::lock_guard guard(state.lock);
        // The comparison runs before the move, against the incoming cleaned labels.
        changed = state.labels != cleaned;
        state.labels = std::move(cleaned);
        // The old flag only matters when the labels alone would not force a rebuild.
        if (!changed) changed = state.decisions.load() != decisions;
    }
    // The flag is atomic and is written after the lock is released; the return value already
    // reflects the comparison made under the lock.
    state.decisions.store(decisions, std::memory_order_seq_cst);
    return changed;
}

}  // namespace vexa
