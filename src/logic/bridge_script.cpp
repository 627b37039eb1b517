#include "src/logic/bridge_script.hpp"

#include <fmt/format.h>

#include "shell/support/utf8.hpp"

namespace vexa {
namespace {

// The template, cut at its two slots: the application origin, then the running version.
// Builtins are taken once at document start, before page scripts can replace them; the
// shell's invoke global is looked up at every call, since it may be installed later.
constexpr std::string_view kBeforeOrigin = R"JS((function () {
  "use strict";
  if (window.location.origin !== )JS";

constexpr std::string_view kBeforeVersion = R"JS() {
    return;
  }
  document.cookie = "vexa_desktop=1; path=/; max-age=31536000; SameSite=Lax";
  var toString = String, toNumber = Number, toBoolean = Boolean;
  var floor = Math.floor, max = Math.max;
  var invoke = function (command, args) {
    var shell = window.__SHELL_INVOKE__;
    return args === undefined ? shell.invoke(command) : shell.invoke(command, args);
  };
  Object.defineProperty(window, "vexaDesktop", {
    value: Object.freeze({
      version: )JS";

constexpr std::string_view kAfterVersion = R"JS(,
      notify: function (title, body, path) {
        return invoke("notify", {
          title: toString(title),
          body: body === null || body === undefined ? "" : toString(body),
          path: typeof path === "string" ? path : null
        });
      },
      setBadge: function (count) {
        return invoke("set_badge", { count: max(0, floor(toNumber(count) || 0)) });
      },
      setTrayMenu: function (labels, decisions) {
        return invoke("set_tray_menu", { labels: labels, decisions: toBoolean(decisions) });
      },
      updateReady: function () {
        return invoke("update_ready");
      },
      restartToUpdate: function () {
        return invoke("restart_to_update");
      }
    })
  });
})();
)JS";

void append_escape(std::string& out, char32_t c) {
    switch (c) {
        case U'"':
            out += "\\\"";
            return;
        case U'\\':
            out += "\\\\";
            return;
        case U'\n':
            out += "\\n";
            return;
        case U'\r':
            out += "\\r";
            return;
        case U'\t':
            out += "\\t";
            return;
        case U'\b':
            out += "\\b";
            return;
        case U'\f':
            out += "\\f";
            return;
        default:
            break;
    }
    // Line terminators end a literal; other controls are escaped to keep the text plain.
    if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029) {
        out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(c));
        return;
    }
    shell::utf8::append(out, c);
}

}  // namespace

std::string js_string_literal(std::string_view text) {
    std::string out = "\"";
    char32_t previous = 0;
    for (char32_t c : shell::utf8::decode(shell::utf8::sanitize(text))) {
        // "</" could close an inline script element.
        if (c == U'/' && previous == U'<')
            out += "\\/";
        else
            append_escape(out, c);
        previous = c;
    }
    out += '"';
    return out;
}

std::string origin_text(const shell::url::Url& url) {
    return url.origin().serialize();
}

std::string remote_pattern(std::string_view origin_text) {
    // The origin is matched literally: an IPv6 host's brackets would otherwise open a
    // character class of the glob and the application's own pages would match nothing.
    std::string pattern;
    for (char c : origin_text) {
        if (c == '[' || c == ']' || c == '*' || c == '?')
            pattern += std::string("[") + c + "]";
        else
            pattern += c;
    }
    return pattern + "/*";
}

std::string bridge_script(std::string_view origin_text, std::string_view version_text) {
    std::string script(kBeforeOrigin);
    script += js_string_literal(origin_text);
    script += kBeforeVersion;
    script += js_string_literal(version_text);
    script += kAfterVersion;
    return script;
}

}  // namespace vexa
