// The page's side of the direct fetch. Called with the native answer function and the app
// origin, it replaces window.fetch: a GET or HEAD without a body, under the origin, that the
// engine would answer through the app scheme is answered here with a real Response built from
// the content server's answer; everything else goes to the engine's fetch untouched.
#pragma once

namespace arbora {

// Calls go through directRequest, then the native answer; a null from either passes the original
// arguments to the engine's fetch. Bodies up to 64 KiB are taken whole at once, and if that fails
// the engine is still asked. Larger ones become a stream that pulls 4 MiB at a time: 10 MiB
// arrives as 4, 4 and 2, then closes. The engine's functions are captured at install, so later
// changes to window.fetch or Response.prototype by the page do not reach these calls.
inline constexpr const char* kDirectFetchScript = R"JS((function (answer, origin) {
  'use strict';
  const engineFetch = window.fetch;
  const NativeRequest = Request;
  const NativeResponse = Response;
  const responseProto = Response.prototype;
  const nativeClone = responseProto.clone;
  const nativeArrayBuffer = responseProto.arrayBuffer;
  const nativeText = responseProto.text;
  const nativeJson = responseProto.json;
  const bodyOf = Object.getOwnPropertyDescriptor(responseProto, 'body').get;
  const usedOf = Object.getOwnPropertyDescriptor(responseProto, 'bodyUsed').get;
  const resolved = Promise.resolve.bind(Promise);
  const rejected = Promise.reject.bind(Promise);
  // A streamed body is read in pieces of this size; smaller bodies are handed over whole.
  const kPiece = 4 << 20;
  const kInline = 64 << 10;
  // Per response: its URL, the signal of its request and, while nothing has read the body yet,
  // the native answer, so that a page asking for the whole body gets it in one copy.
  const details = new WeakMap();

  function own(response) {
    const found = details.get(response);
    if (!found) throw new TypeError('Illegal invocation');
    return found;
  }

  function loadFailed() { return new TypeError('Load failed'); }

  function streamOf(answered, state) {
    let offset = 0;
    let control = null;
    const stream = new ReadableStream({
      start(controller) { control = controller; },
      pull(controller) {
        state.answered = null;
        const piece = answered.read(offset, Math.min(kPiece, answered.size - offset));
        if (piece === null) { controller.error(loadFailed()); return; }
        offset += piece.length;
        if (piece.length > 0) controller.enqueue(piece);
        if (piece.length === 0 || offset >= answered.size) controller.close();
      },
    }, { highWaterMark: 0 });
    state.signal.addEventListener('abort', () => {
      try { control.error(state.signal.reason); } catch (e) { /* already closed */ }
    }, { once: true });
    return stream;
  }

  // Whole-body reads of an untouched streamed body: one copy into the page's own buffer, with
  // the body marked as read as the engine's own read would.
  function consumeWhole(response, native, convert) {
    const state = details.get(response);
    if (!state || !state.answered || usedOf.call(response) || bodyOf.call(response).locked) {
      return native.call(response);
    }
    const answered = state.answered;
    state.answered = null;
    bodyOf.call(response).cancel();
    if (state.signal.aborted) return rejected(state.signal.reason);
    const bytes = answered.whole();
    if (bytes === null) return rejected(loadFailed());
    try {
      return resolved(convert(bytes));
    } catch (error) {
      return rejected(error);
    }
  }

  const DirectResponse = Object.create(responseProto, {
    url: { get() { return own(this).url; }, enumerable: true, configurable: true },
    type: { get() { own(this); return 'basic'; }, enumerable: true, configurable: true },
    redirected: { get() { own(this); return false; }, enumerable: true, configurable: true },
    clone: {
      value: function clone() {
        const state = own(this);
        const copy = nativeClone.call(this);
        // The two bodies now share one source.
        state.answered = null;
        Object.setPrototypeOf(copy, DirectResponse);
        details.set(copy, { url: state.url, signal: state.signal, answered: null });
        return copy;
      },
      writable: true, enumerable: true, configurable: true,
    },
    arrayBuffer: {
      value: function arrayBuffer() {
        return consumeWhole(this, nativeArrayBuffer, bytes => bytes.buffer);
      },
      writable: true, enumerable: true, configurable: true,
    },
    text: {
      value: function text() {
        return consumeWhole(this, nativeText, bytes => new TextDecoder().decode(bytes));
      },
      writable: true, enumerable: true, configurable: true,
    },
    json: {
      value: function json() {
        return consumeWhole(this, nativeJson, bytes => JSON.parse(new TextDecoder().decode(bytes)));
      },
      writable: true, enumerable: true, configurable: true,
    },
  });

  // The request when the content server's answer is exactly what the engine would deliver.
  function directRequest(input, init) {
    if (input instanceof NativeRequest && input.body !== null) return null;
    if (init !== undefined && init !== null && init.body !== undefined && init.body !== null) {
      return null;
    }
    let request;
    try {
      request = new NativeRequest(input, init);
    } catch (error) {
      return null;
    }
    if (request.method !== 'GET' && request.method !== 'HEAD') return null;
    if (!request.url.startsWith(origin) || request.mode === 'no-cors') return null;
    if (request.integrity !== '' || request.cache === 'only-if-cached') return null;
    if (request.signal.aborted) return null;
    return request;
  }

  const fetch = function fetch(input) {
    const request = arguments.length === 0 ? null : directRequest(input, arguments[1]);
    const answered = request === null ? null : answer(request.url, request.headers.get('Range'));
    if (answered === null) return Reflect.apply(engineFetch, window, arguments);
    const hash = request.url.indexOf('#');
    const state = {
      url: hash < 0 ? request.url : request.url.slice(0, hash),
      signal: request.signal,
      answered: null,
    };
    // The scheme delivers a body for HEAD as well, so this does too.
    let body;
    if (answered.size > kInline) {
      body = streamOf(answered, state);
      state.answered = answered;
    } else {
      body = answered.whole();
      if (body === null) return Reflect.apply(engineFetch, window, arguments);
    }
    const response = new NativeResponse(body, {
      status: answered.status,
      statusText: answered.statusText,
      headers: answered.headers,
    });
    Object.setPrototypeOf(response, DirectResponse);
    details.set(response, state);
    return resolved(response);
  };
  window.fetch = fetch;
}))JS";

}  // namespace arbora
