// The page's side of the direct XMLHttpRequest. Called with the native answer function (the one
// the direct fetch uses) and the app origin, it replaces the methods and accessors of the
// engine's own prototype in place, each with the engine's name, length and flags, so that code
// patching or inspecting the prototype sees what it sees over http. A GET without a body under
// the origin is answered from the content server's answer, with the engine's events, states and
// decoding as it gives them over the app scheme; everything else is sent by the engine itself.
(function (answer, origin) {
  'use strict';
  const EngineXhr = window.XMLHttpRequest;
  const engineProto = EngineXhr.prototype;
  const doc = window.document;
  const call = Function.prototype.call.bind(Function.prototype.call);
  const described = name => Object.getOwnPropertyDescriptor(engineProto, name);
  const method = name => described(name).value;
  const getter = name => described(name).get;
  const setter = name => described(name).set;
  const engine = {
    open: method('open'), send: method('send'), abort: method('abort'),
    setRequestHeader: method('setRequestHeader'), overrideMimeType: method('overrideMimeType'),
    getResponseHeader: method('getResponseHeader'),
    getAllResponseHeaders: method('getAllResponseHeaders'),
    readyState: getter('readyState'), status: getter('status'), statusText: getter('statusText'),
    responseURL: getter('responseURL'), response: getter('response'),
    responseText: getter('responseText'), responseXML: getter('responseXML'),
    responseType: getter('responseType'), setResponseType: setter('responseType'),
    timeout: getter('timeout'), setTimeout: setter('timeout'),
    withCredentials: getter('withCredentials'), setWithCredentials: setter('withCredentials'),
  };
  const dispatch = EventTarget.prototype.dispatchEvent;
  const NativeEvent = Event;
  const NativeProgressEvent = ProgressEvent;
  const NativeWeakSet = WeakSet;
  const setPrototypeOf = Object.setPrototypeOf;
  const now = Date.now;
  const NativeHeaders = Headers;
  const NativeURL = URL;
  const NativeBlob = Blob;
  const NativeTextDecoder = TextDecoder;
  const NativeDOMException = DOMException;
  const parseJson = JSON.parse;
  const NativeDOMParser = DOMParser;
  const kXhtml = 'http://www.w3.org/1999/xhtml';
  const schedule = window.setTimeout.bind(window);
  const unschedule = window.clearTimeout.bind(window);
  const repeat = window.setInterval.bind(window);
  const unrepeat = window.clearInterval.bind(window);
  const OPENED = 1, HEADERS_RECEIVED = 2, LOADING = 3, DONE = 4;
  // A body is read in pieces of this size, one task each, so that timers and input interleave.
  const kPiece = 4 << 20;
  // The engine sends at most one progress event per this many milliseconds.
  const kProgressInterval = 50;

  // Tasks of their own, as a network response's are: never run inside the call that queued them.
  const channel = new MessageChannel();
  const jobs = [];
  channel.port1.onmessage = () => { const job = jobs.shift(); if (job) job(); };
  function queue(job) {
    jobs.push(job);
    channel.port2.postMessage(null);
  }

  // Per object: what open() was given and, once sent here, the direct request.
  const opened = new WeakMap();
  // Per object: the MIME type given to overrideMimeType(), which open() keeps.
  const overrides = new WeakMap();

  function invalidState() {
    return new NativeDOMException('The object is in an invalid state.', 'InvalidStateError');
  }

  // Puts each function of `replacement` (value, get, set) in place of the engine's under
  // `name`, with the name and length of the one it replaces and the property's own flags.
  function replace(target, name, replacement) {
    const before = Object.getOwnPropertyDescriptor(target, name);
    const after = Object.assign({}, before);
    for (const part of ['value', 'get', 'set']) {
      const fn = replacement[part];
      if (fn === undefined) continue;
      Object.defineProperty(fn, 'length', { value: before[part].length });
      Object.defineProperty(fn, 'name', { value: before[part].name });
      after[part] = fn;
    }
    Object.defineProperty(target, name, after);
  }

  // The engine's events of a request are XMLHttpRequestProgressEvent, which a page cannot
  // construct: a ProgressEvent takes that prototype, whose two getters of its own then answer
  // for these events too.
  const XhrProgressEvent = window.XMLHttpRequestProgressEvent;
  const progressProto = typeof XhrProgressEvent === 'function' ? XhrProgressEvent.prototype : null;
  const madeHere = new NativeWeakSet();
  const hasMade = Function.prototype.call.bind(NativeWeakSet.prototype.has);
  const addMade = Function.prototype.call.bind(NativeWeakSet.prototype.add);
  if (progressProto !== null) {
    const progressGetter = name => Object.getOwnPropertyDescriptor(ProgressEvent.prototype, name).get;
    for (const [name, alias] of [['position', 'loaded'], ['totalSize', 'total']]) {
      const own = Object.getOwnPropertyDescriptor(progressProto, name);
      if (!own || !own.get) continue;
      const engineGet = own.get;
      const aliasGet = progressGetter(alias);
      replace(progressProto, name, {
        get() { return call(hasMade(madeHere, this) ? aliasGet : engineGet, this); },
      });
    }
  }

  function fire(target, type) { call(dispatch, target, new NativeEvent(type)); }

  function fireProgress(target, type, lengthComputable, loaded, total) {
    const event = new NativeProgressEvent(type, { lengthComputable, loaded, total });
    if (progressProto !== null) {
      setPrototypeOf(event, progressProto);
      addMade(madeHere, event);
    }
    call(dispatch, target, event);
  }

  function startTimer(xhr, request) {
    if (request.timer !== null) unschedule(request.timer);
    request.timer = null;
    const timeout = call(engine.timeout, xhr);
    request.deadline = timeout > 0 ? request.sentAt + timeout : null;
    if (request.deadline === null) return;
    request.timer = schedule(() => {
      if (request.live) failWith(xhr, request, 'timeout');
    }, Math.max(0, request.deadline - now()));
  }

  // The timer's turn may come after the next piece's: a request past its deadline ends there.
  function expired(xhr, request) {
    if (request.deadline === null || now() < request.deadline) return false;
    failWith(xhr, request, 'timeout');
    return true;
  }

  const tokenPattern = /^[!#$%&'*+.^_`|~0-9a-z-]+$/i;

  // {essence, charset} of a Content-Type value; null when it is not a MIME type.
  function parseMime(text) {
    if (typeof text !== 'string') return null;
    const parts = text.split(';');
    const essence = parts[0].trim().toLowerCase();
    const slash = essence.indexOf('/');
    if (slash < 1 || !tokenPattern.test(essence.slice(0, slash)) ||
        !tokenPattern.test(essence.slice(slash + 1))) {
      return null;
    }
    let charset = '';
    let serialized = essence;
    for (let i = 1; i < parts.length; i++) {
      const eq = parts[i].indexOf('=');
      if (eq < 0) continue;
      const name = parts[i].slice(0, eq).trim().toLowerCase();
      const given = parts[i].slice(eq + 1).trim();
      serialized += ';' + name + '=' + given;
      if (name === 'charset' && !charset) charset = given.replace(/^"(.*)"$/, '$1');
    }
    return { essence, charset, serialized };
  }

  function isXml(essence) {
    return essence === 'text/xml' || essence === 'application/xml' || essence.endsWith('+xml');
  }

  function validLabel(label) {
    try {
      new NativeTextDecoder(label);
      return true;
    } catch {
      return false;
    }
  }

  // The engine's text decoding: an override's or the response's charset, else UTF-8; a byte
  // order mark overrides either. Null where the engine would sniff the body for its encoding.
  function textLabel(request, mime) {
    const given = request.override;
    const label = given && given.charset ? given.charset : mime ? mime.charset : '';
    if (label) return validLabel(label) ? label : null;
    const essence = given ? given.essence : mime ? mime.essence : 'text/xml';
    if (request.json) return 'utf-8';
    return isXml(essence) || essence === 'text/html' ? null : 'utf-8';
  }

  function bomLabel(bytes) {
    if (bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) {
      return 'utf-8';
    }
    if (bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe) return 'utf-16le';
    if (bytes.length >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff) return 'utf-16be';
    return null;
  }

  function currentText(request) {
    if (request.failed || request.state < LOADING) return '';
    if (request.decoded < request.received || (request.state === DONE && !request.flushed)) {
      const bytes = request.bytes.subarray(0, request.received);
      if (request.decoder === null) {
        request.decoder = new NativeTextDecoder(bomLabel(bytes) || request.label);
      }
      request.text += request.decoder.decode(bytes.subarray(request.decoded),
                                             { stream: request.state !== DONE });
      request.decoded = request.received;
      request.flushed = request.state === DONE;
    }
    return request.text;
  }

  // The same file read by the engine's own object, whose document carries the response's type
  // and address as no parser a page can call sets them; undefined when that fails.
  function engineDocument(request) {
    try {
      const xhr = new EngineXhr();
      call(engine.open, xhr, 'GET', request.url, false);
      if (request.range !== null) call(engine.setRequestHeader, xhr, 'Range', request.range);
      if (request.override) call(engine.overrideMimeType, xhr, request.override.serialized);
      call(engine.send, xhr);
      return call(engine.responseXML, xhr);
    } catch {
      return undefined;
    }
  }

  // An app file is no http response, so the engine reads any text that is not HTML as XML for
  // responseXML; HTML only when asked for a document, which the engine's own object answers.
  // Most such text is no XML: only text that parses is read again, by the engine.
  function documentOf(request) {
    if (request.state !== DONE || request.failed) return null;
    if (request.document !== undefined) return request.document;
    request.document = null;
    if (responseMimeType(request) !== 'text/html') {
      const parsed = new NativeDOMParser().parseFromString(currentText(request), 'application/xml');
      const broken = parsed.getElementsByTagNameNS(kXhtml, 'parsererror').length > 0;
      if (!broken) {
        const made = engineDocument(request);
        request.document = made === undefined ? parsed : made;
      }
    }
    return request.document;
  }

  function responseMimeType(request) {
    const given = request.override;
    if (given) return given.essence;
    return request.mime ? request.mime.essence : 'text/xml';
  }

  function responseOf(xhr, request) {
    const type = call(engine.responseType, xhr);
    if (type === '' || type === 'text') return currentText(request);
    if (request.state !== DONE || request.failed) return null;
    if (request.value !== undefined) return request.value;
    const bytes = request.bytes.subarray(0, request.received);
    if (type === 'arraybuffer') {
      request.value = bytes.length === request.bytes.buffer.byteLength
          ? request.bytes.buffer : bytes.slice().buffer;
    } else if (type === 'blob') {
      const given = request.override;
      request.value = new NativeBlob([bytes], {
        type: given ? given.serialized : responseMimeType(request),
      });
    } else if (type === 'json') {
      try {
        request.value = parseJson(new NativeTextDecoder(request.label).decode(bytes));
      } catch {
        request.value = null;
      }
    } else {
      request.value = null;
    }
    return request.value;
  }

  // The request's end: the engine's steps for a finished, failed, aborted or timed-out load.
  function stop(request) {
    request.live = false;
    if (request.timer !== null) unschedule(request.timer);
    if (request.throttle !== null) unrepeat(request.throttle);
    request.timer = request.throttle = null;
  }

  function clearResponse(request) {
    request.failed = true;
    request.bytes = new Uint8Array(0);
    request.received = request.decoded = 0;
    request.text = '';
    request.value = undefined;
  }

  function failWith(xhr, request, type) {
    stop(request);
    clearResponse(request);
    request.sending = false;
    request.state = DONE;
    fire(xhr, 'readystatechange');
    fireProgress(xhr, type, false, 0, 0);
    fireProgress(xhr, 'loadend', false, 0, 0);
  }

  function progressNow(xhr, request) {
    request.pending = false;
    fireProgress(xhr, 'progress', request.computable, request.received, request.reportedTotal);
  }

  function updateProgress(xhr, request) {
    request.computable = request.total > 0 && request.received <= request.total;
    request.reportedTotal = request.computable ? request.total : 0;
    if (request.throttle !== null) {
      request.pending = true;
      return;
    }
    request.throttle = repeat(() => {
      if (!request.pending) {
        unrepeat(request.throttle);
        request.throttle = null;
        return;
      }
      progressNow(xhr, request);
    }, kProgressInterval);
    progressNow(xhr, request);
  }

  function finish(xhr, request) {
    if (!request.live || expired(xhr, request)) return;
    if (request.pending) progressNow(xhr, request);
    stop(request);
    request.sending = false;
    request.state = DONE;
    fire(xhr, 'readystatechange');
    const computable = request.computable;
    const loaded = request.received;
    const total = request.reportedTotal;
    fireProgress(xhr, 'load', computable, loaded, total);
    // The engine counts loadend from the object as the load handlers left it: an abort() there
    // keeps the count, an open() starts it over.
    if (directOf(xhr) === request) {
      fireProgress(xhr, 'loadend', computable, loaded, total);
    } else {
      fireProgress(xhr, 'loadend', false, 0, 0);
    }
  }

  function readPiece(xhr, request) {
    if (!request.live || expired(xhr, request)) return;
    const got = request.answered.readInto(request.bytes, request.received, request.received,
                                          kPiece);
    if (got === null) {
      failWith(xhr, request, 'error');
      return;
    }
    request.received += got;
    request.state = LOADING;
    fire(xhr, 'readystatechange');
    if (!request.live) return;
    updateProgress(xhr, request);
    if (!request.live) return;
    if (got === 0 || request.received >= request.size) {
      queue(() => finish(xhr, request));
    } else {
      queue(() => readPiece(xhr, request));
    }
  }

  function receiveResponse(xhr, request) {
    if (!request.live || expired(xhr, request)) return;
    request.state = HEADERS_RECEIVED;
    request.responded = true;
    fire(xhr, 'readystatechange');
    if (!request.live) return;
    queue(() => (request.size > 0 ? readPiece(xhr, request) : finish(xhr, request)));
  }

  // A synchronous request: read whole before anything shows; the engine sends it when the body
  // cannot be read.
  function sendNow(xhr, request) {
    while (request.received < request.size) {
      const got = request.answered.readInto(request.bytes, request.received, request.received,
                                            kPiece);
      if (got === null) return false;
      if (got === 0) break;
      request.received += got;
    }
    request.computable = request.total > 0 && request.received <= request.total;
    request.reportedTotal = request.computable ? request.total : 0;
    request.live = false;
    request.sending = false;
    request.responded = true;
    request.state = DONE;
    fire(xhr, 'readystatechange');
    fireProgress(xhr, 'load', request.computable, request.received, request.reportedTotal);
    fireProgress(xhr, 'loadend', request.computable, request.received, request.reportedTotal);
    return true;
  }

  // The direct request for what open() was given, or null when the engine must send it.
  function directRequest(xhr, details, body) {
    if (details.method !== 'GET' || details.credentials) return null;
    if (body !== undefined && body !== null) return null;
    if (!details.url.startsWith(origin)) return null;
    const type = call(engine.responseType, xhr);
    if (type === 'document') return null;
    const answered = answer(details.url, details.range);
    if (answered === null) return null;
    const headers = new NativeHeaders(answered.headers);
    // Without a type the engine sniffs one from the body.
    const mime = parseMime(headers.get('Content-Type'));
    if (mime === null) return null;
    // The engine's own object parses XML documents for responseXML.
    const essence = (overrides.get(xhr) || mime || { essence: '' }).essence;
    if (type === '' && isXml(essence)) return null;
    const request = {
      answered, headers, mime, override: overrides.get(xhr) || null, json: type === 'json',
      status: answered.status, statusText: answered.statusText, size: answered.size,
      total: answered.size, url: details.url.split('#')[0], state: OPENED, sending: true,
      live: true, failed: false, responded: false, bytes: null, received: 0, text: '', decoded: 0,
      decoder: null, flushed: false, value: undefined, document: undefined, timer: null, throttle: null,
      pending: false, computable: false, reportedTotal: 0, label: 'utf-8', sentAt: 0,
      deadline: null, range: details.range,
    };
    if (type === '' || type === 'text' || type === 'json') {
      const label = textLabel(request, mime);
      if (label === null) return null;
      request.label = label;
    }
    request.bytes = new Uint8Array(new ArrayBuffer(answered.size));
    return request;
  }

  function normalizedMethod(name) {
    const upper = String(name).toUpperCase();
    return ['DELETE', 'GET', 'HEAD', 'OPTIONS', 'POST', 'PUT'].includes(upper) ? upper
                                                                              : String(name);
  }

  function directOf(xhr) {
    const details = opened.get(xhr);
    return details && details.request ? details.request : null;
  }

  const answeredHeaders = request => request.state >= HEADERS_RECEIVED && !request.failed;

  // A read-only attribute: the direct request's value, else the engine's.
  function reading(name, direct) {
    return {
      get() {
        const request = directOf(this);
        return request === null ? call(engine[name], this) : direct(request, this);
      },
    };
  }

  const replacements = {
    readyState: reading('readyState', request => request.state),
    status: reading('status', request => (answeredHeaders(request) ? request.status : 0)),
    statusText: reading('statusText',
                        request => (answeredHeaders(request) ? request.statusText : '')),
    responseURL: reading('responseURL', request => (request.responded ? request.url : '')),
    response: reading('response', (request, xhr) => responseOf(xhr, request)),
    responseText: reading('responseText', (request, xhr) => {
      const type = call(engine.responseType, xhr);
      if (type !== '' && type !== 'text') throw invalidState();
      return currentText(request);
    }),
    responseXML: reading('responseXML', (request, xhr) => {
      const type = call(engine.responseType, xhr);
      if (type !== '' && type !== 'document') throw invalidState();
      return documentOf(request);
    }),
    responseType: {
      set(type) {
        const request = directOf(this);
        if (request !== null && request.state >= LOADING) throw invalidState();
        call(engine.setResponseType, this, type);
      },
    },
    withCredentials: {
      set(flag) {
        const request = directOf(this);
        if (request !== null && (request.sending || request.state > OPENED)) throw invalidState();
        call(engine.setWithCredentials, this, flag);
      },
    },
    timeout: {
      // Measured from send(), as the engine does: a change while loading moves the deadline.
      set(milliseconds) {
        call(engine.setTimeout, this, milliseconds);
        const request = directOf(this);
        if (request !== null && request.live) startTimer(this, request);
      },
    },
    open: { value(methodName, url) {
      const before = opened.get(this);
      const details = { method: '', url: '', range: null, credentials: false, request: null,
                        headers: [] };
      opened.set(this, details);
      try {
        Reflect.apply(engine.open, this, arguments);
      } catch (error) {
        if (before === undefined) opened.delete(this); else opened.set(this, before);
        throw error;
      }
      details.method = normalizedMethod(methodName);
      try {
        const parsed = new NativeURL(String(url), doc.baseURI);
        details.url = parsed.href;
        details.credentials = parsed.username !== '' || parsed.password !== '' ||
            (arguments.length > 3 && arguments[3] !== undefined && arguments[3] !== null) ||
            (arguments.length > 4 && arguments[4] !== undefined && arguments[4] !== null);
      } catch {
        details.url = '';
      }
      details.async = arguments.length < 3 || Boolean(arguments[2]);
      const earlier = before && before.request;
      if (earlier) {
        stop(earlier);
        // The engine's object stayed opened while this one answered, so it saw no change.
        if (earlier.state !== OPENED) fire(this, 'readystatechange');
      }
    } },
    setRequestHeader: { value(name, headerValue) {
      const details = opened.get(this);
      if (details && details.request) throw invalidState();
      Reflect.apply(engine.setRequestHeader, this, arguments);
      if (details && String(name).toLowerCase() === 'range') {
        const trimmed = String(headerValue).replace(/^[\t\n\r ]+|[\t\n\r ]+$/g, '');
        details.range = details.range === null ? trimmed : details.range + ', ' + trimmed;
      }
    } },
    overrideMimeType: { value(mime) {
      const request = directOf(this);
      if (request !== null && request.state >= LOADING) throw invalidState();
      Reflect.apply(engine.overrideMimeType, this, arguments);
      const parsed = parseMime(String(mime)) ||
          { essence: 'application/octet-stream', charset: '', serialized: 'application/octet-stream' };
      overrides.set(this, parsed);
      if (request !== null) request.override = parsed;
    } },
    getResponseHeader: { value(name) {
      const request = directOf(this);
      if (request === null) return Reflect.apply(engine.getResponseHeader, this, arguments);
      if (!answeredHeaders(request)) return null;
      const lower = String(name).toLowerCase();
      if (lower === 'set-cookie' || lower === 'set-cookie2') return null;
      try {
        return request.headers.get(name);
      } catch {
        return null;
      }
    } },
    getAllResponseHeaders: { value() {
      const request = directOf(this);
      if (request === null) return call(engine.getAllResponseHeaders, this);
      if (!answeredHeaders(request)) return '';
      let text = '';
      for (const [name, headerValue] of request.headers) {
        if (name !== 'set-cookie' && name !== 'set-cookie2') text += name + ': ' + headerValue + '\r\n';
      }
      return text;
    } },
    send: { value(body) {
      const details = opened.get(this);
      if (details === undefined || details.native) return Reflect.apply(engine.send, this, arguments);
      if (details.request) throw invalidState();
      const request = directRequest(this, details, body);
      if (request === null) {
        details.native = true;
        return Reflect.apply(engine.send, this, arguments);
      }
      details.request = request;
      if (!details.async) {
        if (sendNow(this, request)) return undefined;
        details.request = null;
        details.native = true;
        return Reflect.apply(engine.send, this, arguments);
      }
      request.sentAt = now();
      fireProgress(this, 'loadstart', false, 0, 0);
      if (!request.live) return undefined;
      startTimer(this, request);
      queue(() => receiveResponse(this, request));
      return undefined;
    } },
    abort: { value() {
      const request = directOf(this);
      if (request === null) return call(engine.abort, this);
      const active = (request.state === OPENED && request.sending) ||
          request.state === HEADERS_RECEIVED || request.state === LOADING;
      stop(request);
      clearResponse(request);
      if (active) failWith(this, request, 'abort');
      if (request.state === DONE) request.state = 0;
      return undefined;
    } },
  };
  for (const name of Object.keys(replacements)) replace(engineProto, name, replacements[name]);
});
