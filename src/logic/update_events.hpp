#pragma once
// The DOM events that tell the page about updates, as scripts for the main web view.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vexa {

inline constexpr std::string_view kUpdateReadyEvent = "vexa-desktop-update-ready";
inline constexpr std::string_view kUpdateStatusEvent = "vexa-desktop-update-status";

// Dispatches a CustomEvent `event_name` on window with `detail` as compact JSON.
std::string page_event_script(std::string_view event_name, const nlohmann::json& detail);

// {"status": status, "version": the running version}.
nlohmann::json update_status_detail(std::string_view status, std::string_view version_text);

}  // namespace vexa
