#include "src/logic/update_events.hpp"

#include "src/logic/bridge_script.hpp"

namespace vexa {

std::string page_event_script(std::string_view event_name, const nlohmann::json& detail) {
    // Replace rather than throw on text that is not UTF-8: the event must still go out.
    const std::string json = detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return "window.dispatchEvent(new CustomEvent(" + js_string_literal(event_name) +
           ", { detail: " + json + " }));";
}

nlohmann::json update_status_detail(std::string_view status, std::string_view version_text) {
    return nlohmann::json{{"status", status}, {"version", version_text}};
}

}  // namespace vexa
