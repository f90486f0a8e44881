// The page API's script, run in every frame as its window object is made. Called with the
// native post function, the maker of root directory handles, the native close request (main
// frame of the app origin only, else null), whether the frame belongs to the app origin and the
// engine's page zoom for the desktop's text scaling, it
// defines window.chrome.webview and returns the function that delivers a host message, with the
// folder names of its handles (null for an empty entry), to it.
(function (post, makeRoot, requestClose, appOrigin, zoom) {
  'use strict';
  // The engine zooms the page by the desktop's text scaling but reports only its integer scale:
  // the page is told the whole scale, so a canvas of innerWidth * devicePixelRatio pixels maps
  // one to one onto the screen.
  if (zoom !== 1) {
    let owner = window;
    while (owner && !Object.getOwnPropertyDescriptor(owner, 'devicePixelRatio'))
      owner = Object.getPrototypeOf(owner);
    const native = owner && Object.getOwnPropertyDescriptor(owner, 'devicePixelRatio').get;
    if (native) {
      Object.defineProperty(window, 'devicePixelRatio', {
        get() { return native.call(window) * zoom; }, enumerable: true, configurable: true,
      });
    }
  }
  // The engine refuses window.close() once the page has navigated; the app's own top-level
  // page may always end the game this way.
  if (requestClose) {
    Object.defineProperty(window, 'close', {
      value: function close() { requestClose(); }, writable: true, configurable: true,
    });
  }
  // Shared memory is granted to the app origin as a whole, so the page is told it may use it.
  if (appOrigin && typeof SharedArrayBuffer === 'function' && !window.crossOriginIsolated) {
    Object.defineProperty(window, 'crossOriginIsolated', {
      value: true, enumerable: true, configurable: true,
    });
  }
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
});
