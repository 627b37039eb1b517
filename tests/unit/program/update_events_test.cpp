#include "src/logic/update_events.hpp"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(UpdateEvents, ScriptsAreExact) {
    struct Case {
        const char* name;
        std::string_view event;
        nlohmann::json detail;
        std::string script;
    };
    const Case cases[] = {
        {"checking", kUpdateStatusEvent, update_status_detail("checking", "0.1.10"),
         R"(window.dispatchEvent(new CustomEvent("vexa-desktop-update-status", { detail: {"status":"checking","version":"0.1.10"} }));)"},
        {"ready", kUpdateReadyEvent, nlohmann::json("0.2.0"),
         R"(window.dispatchEvent(new CustomEvent("vexa-desktop-update-ready", { detail: "0.2.0" }));)"},
        {"escaped detail", kUpdateReadyEvent, nlohmann::json("a\"b\\\n"),
         R"(window.dispatchEvent(new CustomEvent("vexa-desktop-update-ready", { detail: "a\"b\\\n" }));)"},
        {"invalid UTF-8 replaced, not thrown", kUpdateReadyEvent, nlohmann::json("a\xFF"),
         "window.dispatchEvent(new CustomEvent(\"vexa-desktop-update-ready\", { detail: "
         "\"a\xEF\xBF\xBD\" }));"},
    };
    for (const auto& c : cases) EXPECT_EQ(page_event_script(c.event, c.detail), c.script) << c.name;
}

TEST(UpdateEvents, StatusDetailKeysInNameOrder) {
    EXPECT_EQ(update_status_detail("up-to-date", "1.2.3").dump(),
              R"({"status":"up-to-date","version":"1.2.3"})");
}

}  // namespace
}  // namespace vexa
