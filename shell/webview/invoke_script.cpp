#include "shell/webview/invoke_script.hpp"

#include <nlohmann/json.hpp>

namespace shell::webview {

namespace {

// @KEY@ and @HANDLER@ become JSON string literals, which are valid JavaScript string literals.
constexpr std::string_view kTemplate = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[@HANDLER@];
  if (!handler) return;
  var post = handler.postMessage;
  var apply = Reflect.apply;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var hasOwn = Object.prototype.hasOwnProperty;
  var then = Promise.prototype.then;
  var PromiseCtor = Promise;
  var toText = String;
  var isArray = Array.isArray;
  var key = @KEY@;
  function isArgs(args) {
    return typeof args === 'object' && args !== null && !isArray(args);
  }
  function settle(reply, resolve, reject) {
    var envelope = null;
    if (typeof reply === 'string') {
      try { envelope = parse(reply); } catch (e) { envelope = null; }
    }
    if (typeof envelope !== 'object' || envelope === null) {
      reject('the command was refused');
    } else if (apply(hasOwn, envelope, ['ok'])) {
      resolve(envelope.ok);
    } else if (apply(hasOwn, envelope, ['err'])) {
      reject(envelope.err);
    } else {
      reject('the command was refused');
    }
  }
  function invoke(command, args) {
    return new PromiseCtor(function (resolve, reject) {
      if (typeof command !== 'string') { reject('the command name must be a string'); return; }
      if (args === undefined) args = {};
      if (!isArgs(args)) { reject('the command arguments must be an object'); return; }
      var sent;
      try {
        var text = stringify({ key: key, command: command, payload: args });
        sent = apply(post, handler, [text]);
      } catch (e) {
        reject(toText(e));
        return;
      }
      apply(then, sent, [function (reply) { settle(reply, resolve, reject); },
                         function (error) { reject(toText(error)); }]);
    });
  }
  Object.defineProperty(window, '__SHELL_INVOKE__', { value: Object.freeze({ invoke: invoke }) });
})();
)JS";

void replace_marker(std::string& text, std::string_view marker, const std::string& value) {
    auto at = text.find(marker);
    if (at != std::string::npos) text.replace(at, marker.size(), value);
}

}  // namespace

std::string invoke_script(std::string_view key, std::string_view handler_name) {
    std::string script(kTemplate);
    replace_marker(script, "@KEY@", nlohmann::json(std::string(key)).dump());
    replace_marker(script, "@HANDLER@", nlohmann::json(std::string(handler_name)).dump());
    return script;
}

}  // namespace shell::webview
