#pragma once
// The six tray-menu labels the page may choose, their defaults, decoding and cleaning.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/support/error.hpp"

namespace vexa {

struct TrayState;

struct TrayLabels {
    std::string open;
    std::string newChat;
    std::string newDecision;
    std::string checkUpdates;
    std::string restartToUpdate;  // may hold "{version}"
    std::string quit;

    friend bool operator==(const TrayLabels&, const TrayLabels&) = default;
};

// Fresh copies of the built-in texts; "Check for Updates…" ends with U+2026.
TrayLabels default_tray_labels();

// Drops control characters, keeps the first 60 characters left, trims white space at both
// ends; an empty result gives `fallback`. `label` is valid UTF-8 (it comes from JSON).
std::string sanitize_tray_label(std::string_view label, std::string_view fallback);

// The page's `labels` argument: an object with up to six string members, or an array of at
// most six strings; missing fields keep their defaults. The error text is the reason the
// argument error carries.
shell::Result<TrayLabels> decode_tray_labels(const nlohmann::json& value);

// Every field through sanitize_tray_label with its own default.
TrayLabels clean_tray_labels(const TrayLabels& labels);

// Stores cleaned labels and the decisions flag; true when the tray menu must be rebuilt
// (a label or the flag changed). The rebuild itself is the caller's, after this returns.
bool store_tray_labels(TrayState& state, TrayLabels cleaned, bool decisions);

}  // namespace vexa
