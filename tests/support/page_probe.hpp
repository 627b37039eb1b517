#pragma once
// A script for a hosted page: each document names itself and says so when it goes away, so a
// test can tell whether the window left it. It reports {event: "load", doc} and
// {event: "pagehide", doc}; window.docId holds the name for scripts that follow it.

#include <string>

namespace vexa::testing {

inline const std::string doc_probe_script = R"js(
window.docId = Math.random().toString(36).slice(2);
report({event: "load", doc: window.docId});
window.addEventListener("pagehide", function () { report({event: "pagehide", doc: window.docId}); });
)js";

}  // namespace vexa::testing
