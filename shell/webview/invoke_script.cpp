#include "shell/webview/invoke_script.hpp"

#include <nlohmann/json.hpp>

namespace shell::webview {

namespace {

// @KEY@, @HANDLER@ and @ORIGINS@ become JSON literals, which are valid JavaScript literals.
// Nothing below reads a property that a page could have put on a prototype: the descriptor and
// the lists are the script's own objects, and the reply promise gets an own "constructor" so that
// `then` never asks the page's Promise for a species.
constexpr std::string_view kTemplate = R"JS((function () {
  'use strict';
  var origins = @ORIGINS@;
  var here = window.location.protocol + '//' + window.location.host;
  var admitted = false;
  for (var i = 0; i < origins.length; i++) { if (origins[i] === here) admitted = true; }
  if (!admitted) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[@HANDLER@];
  if (!handler) return;
  var post = handler.postMessage;
  var apply = Reflect.apply;
  var defineProperty = Object.defineProperty;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var hasOwn = Object.prototype.hasOwnProperty;
  var then = Promise.prototype.then;
  var PromiseCtor = Promise;
  var toText = String;
  var isArray = Array.isArray;
  var noSpecies = Object.create(null);
  noSpecies.value = undefined;
  var head = '{"key":"' + @KEY@ + '","command":';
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
        var payload = stringify(args);
        if (typeof payload !== 'string') { reject('the command arguments must be an object'); return; }
        sent = apply(post, handler, [head + stringify(command) + ',"payload":' + payload + '}']);
        defineProperty(sent, 'constructor', noSpecies);
      } catch (e) {
        reject(toText(e));
        return;
      }
      apply(then, sent, [function (reply) { settle(reply, resolve, reject); },
                         function (error) { reject(toText(error)); }]);
    });
  }
  defineProperty(window, '__SHELL_INVOKE__', { value: Object.freeze({ invoke: invoke }) });
})();
)JS";

void replace_marker(std::string& text, std::string_view marker, const std::string& value) {
    auto at = text.find(marker);
    if (at != std::string::npos) text.replace(at, marker.size(), value);
}

}  // namespace

std::string invoke_script(std::string_view key, std::string_view handler_name,
                          const std::vector<std::string>& origins) {
    std::string script(kTemplate);
    const auto literal = [](const auto& value) {
        return nlohmann::json(value).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    };
    // Last marker first: each search then meets the template's marker before any inserted text.
    replace_marker(script, "@KEY@", literal(std::string(key)));
    replace_marker(script, "@HANDLER@", literal(std::string(handler_name)));
    replace_marker(script, "@ORIGINS@", literal(origins));
    return script;
}

}  // namespace shell::webview
