// The page's side of the direct fetch. Called with the answer function and the app origin, it
// replaces window.fetch: a GET or HEAD without a body, under the
// origin, that the engine would answer through the app scheme is answered here with a real
// Response built from the content server's answer; everything else goes to the engine's fetch
// untouched.
(function (answer, origin) {
  'use strict';
  const engineFetch = window.fetch;
  const NativeRequest = Request;
  const NativeResponse = Response;
  const NativePromise = Promise;
  const NativeReadableStream = ReadableStream;
  const NativeUint8Array = Uint8Array;
  const NativeArrayBuffer = ArrayBuffer;
  const responseProto = Response.prototype;
  const nativeClone = responseProto.clone;
  const nativeArrayBuffer = responseProto.arrayBuffer;
  const nativeText = responseProto.text;
  const nativeJson = responseProto.json;
  const bodyOf = Object.getOwnPropertyDescriptor(responseProto, 'body').get;
  const usedOf = Object.getOwnPropertyDescriptor(responseProto, 'bodyUsed').get;
  const rejected = NativePromise.reject.bind(NativePromise);
  // A body is read in pieces of this size, as a stream or whole; nothing is read before the page
  // reads.
  const kPiece = 4 << 20;
  // Per response: its URL, the signal of its request and, while nothing has read the body yet,
  // the answer, so that a page asking for the whole body gets it in one copy.
  const details = new WeakMap();

  // The engine settles a fetch from a task, never straight from the call: a page awaiting
  // fetches in a loop still lets timers, input and rendering have their turns.
  const tasks = [];
  const channel = new MessageChannel();
  channel.port1.onmessage = () => { tasks.shift()(); };
  function inTask(job) {
    tasks.push(job);
    channel.port2.postMessage(null);
  }

  function own(response) {
    const found = details.get(response);
    if (!found) throw new TypeError('Illegal invocation');
    return found;
  }

  function loadFailed() { return new TypeError('Load failed'); }

  function streamOf(answered, state) {
    let offset = 0;
    return new NativeReadableStream({
      start(controller) { state.control = controller; },
      pull(controller) {
        state.answered = null;
        // Closed on the pull after the last piece, as the engine's body stays open until its
        // load ends: an abort in between still errors it.
        if (offset >= answered.size) { controller.close(); return; }
        const count = Math.min(kPiece, answered.size - offset);
        let piece;
        try {
          piece = answered.read(offset, count);
        } catch (error) {
          controller.error(error);
          return;
        }
        // A body cut short errors, as the engine's does: never a short body with a good status.
        if (piece === null) { controller.error(loadFailed()); return; }
        offset += count;
        controller.enqueue(piece);
      },
    }, { highWaterMark: 0 });
  }

  // Whole-body reads of an untouched body: one copy into the page's own buffer, with the body
  // marked as read as the engine's own read would. The copy goes a piece per task, so that a
  // large file read from a cold disk never holds up a frame for long.
  function consumeWhole(response, native, convert) {
    const state = details.get(response);
    if (!state || usedOf.call(response) || bodyOf.call(response).locked) {
      return native.call(response);
    }
    if (state.signal.aborted) return rejected(state.signal.reason);
    const answered = state.answered;
    if (!answered) return native.call(response);
    state.answered = null;
    bodyOf.call(response).cancel();
    let whole;
    try {
      whole = new NativeUint8Array(new NativeArrayBuffer(answered.size));
    } catch (error) {
      return rejected(error);
    }
    return new NativePromise((resolve, reject) => {
      let offset = 0;
      const copyPiece = () => {
        if (state.signal.aborted) { reject(state.signal.reason); return; }
        try {
          const count = Math.min(kPiece, answered.size - offset);
          if (answered.readInto(whole, offset, offset, count) === null) {
            reject(loadFailed());
            return;
          }
          offset += count;
          if (offset < answered.size) {
            inTask(copyPiece);
          } else {
            resolve(convert(whole));
          }
        } catch (error) {
          reject(error);
        }
      };
      copyPiece();
    });
  }

  function method(body) {
    return { value: body, writable: true, enumerable: true, configurable: true };
  }

  const DirectResponse = Object.create(responseProto, {
    url: { get() { return own(this).url; }, enumerable: true, configurable: true },
    type: { get() { own(this); return 'basic'; }, enumerable: true, configurable: true },
    redirected: { get() { own(this); return false; }, enumerable: true, configurable: true },
    clone: method(function clone() {
      const state = own(this);
      const copy = nativeClone.call(this);
      // The two bodies now share one source.
      state.answered = null;
      Object.setPrototypeOf(copy, DirectResponse);
      details.set(copy, { url: state.url, signal: state.signal, answered: null });
      return copy;
    }),
    arrayBuffer: method(function arrayBuffer() {
      return consumeWhole(this, nativeArrayBuffer, bytes => bytes.buffer);
    }),
    text: method(function text() {
      return consumeWhole(this, nativeText, bytes => new TextDecoder().decode(bytes));
    }),
    json: method(function json() {
      return consumeWhole(this, nativeJson, bytes => JSON.parse(new TextDecoder().decode(bytes)));
    }),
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
    } catch {
      return null;
    }
    if (request.method !== 'GET' && request.method !== 'HEAD') return null;
    if (!request.url.startsWith(origin) || request.mode === 'no-cors') return null;
    if (request.integrity !== '' || request.cache === 'only-if-cached') return null;
    if (request.signal.aborted) return null;
    return request;
  }

  // A HEAD's answer: the headers of the GET, with an empty body as http gives.
  const kNoBody = { size: 0, read: null };

  function responseOf(answered, state, head) {
    if (head) state.answered = null;
    const response = new NativeResponse(streamOf(head ? kNoBody : answered, state), {
      status: answered.status,
      statusText: answered.statusText,
      headers: answered.headers,
    });
    Object.setPrototypeOf(response, DirectResponse);
    details.set(response, state);
    return response;
  }

  const fetch = function fetch(input) {
    const request = arguments.length === 0 ? null : directRequest(input, arguments[1]);
    const answered = request === null ? null : answer(request.url, request.headers.get('Range'));
    if (answered === null) return Reflect.apply(engineFetch, window, arguments);
    const hash = request.url.indexOf('#');
    const signal = request.signal;
    const state = {
      url: hash < 0 ? request.url : request.url.slice(0, hash),
      signal,
      answered,
      control: null,
    };
    return new NativePromise((resolve, reject) => {
      let settled = false;
      // Before the response: the fetch fails; after it: the body does, as with the engine.
      signal.addEventListener('abort', () => {
        if (!settled) {
          settled = true;
          reject(signal.reason);
          return;
        }
        try { state.control.error(signal.reason); } catch { /* already closed */ }
      }, { once: true });
      inTask(() => {
        if (settled) return;
        settled = true;
        try {
          resolve(responseOf(answered, state, request.method === 'HEAD'));
        } catch (error) {
          reject(error);
        }
      });
    });
  };
  window.fetch = fetch;
});
