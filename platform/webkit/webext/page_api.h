// The page API's script, run in every frame as its window object is made. Called with the
// native post function and the maker of root directory handles, it defines window.chrome.webview
// and returns the function that delivers a host message, with the folder names of its handles
// (null for an empty entry), to it.
#pragma once

namespace arbora {

inline constexpr const char* kPageApiScript = R"JS((function (post, makeRoot) {
  'use strict';
  const target = new EventTarget();
  const webview = Object.freeze({
    postMessage(message) { post(message); },
    addEventListener(type, listener, options) { target.addEventListener(type, listener, options); },
    removeEventListener(type, listener, options) {
      target.removeEventListener(type, listener, options);
    },
  });
  if (typeof window.chrome !== 'object' || window.chrome === null) {
    Object.defineProperty(window, 'chrome', { value: {}, enumerable: false });
  }
  Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });
  return function (data, roots) {
    const additionalObjects = roots.map((name, index) =>
      name === null || typeof makeRoot !== 'function' ? null : makeRoot(index, name));
    const event = new MessageEvent('message', { data });
    Object.defineProperty(event, 'additionalObjects', { value: additionalObjects });
    target.dispatchEvent(event);
  };
}))JS";

}  // namespace arbora
