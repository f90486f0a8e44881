// Turns the native open function into the answer function the web process's scripts share.
(function (open) {
  'use strict';
  const NativeUint8Array = Uint8Array;
  const NativeArrayBuffer = ArrayBuffer;
  // Native code copies the bytes into this buffer, which no page script ever sees, and the page
  // copies them on into arrays it allocates itself: native code cannot write into an array
  // without pinning it, and a pinned buffer cannot be transferred or detached.
  const kScratch = 1 << 20;
  const scratch = new NativeUint8Array(kScratch);
  const subarray = Function.prototype.call.bind(NativeUint8Array.prototype.subarray);
  const set = Function.prototype.call.bind(NativeUint8Array.prototype.set);
  return function answer(url, range) {
    const opened = open(url, range);
    if (opened === null) return null;
    const fill = opened.fill;
    const size = opened.size;
    // Copies bytes [offset, offset + count) of the body, cut to it, into `target` at `at`: how
    // many, or null when they cannot all be had.
    function readInto(target, at, offset, count) {
      const wanted = Math.max(0, Math.min(count, size - offset));
      for (let done = 0; done < wanted;) {
        const step = Math.min(kScratch, wanted - done);
        if (fill(offset + done, step, scratch) !== step) return null;
        set(target, step === kScratch ? scratch : subarray(scratch, 0, step), at + done);
        done += step;
      }
      return wanted;
    }
    // The same bytes in an ArrayBuffer of their own, as the engine's own reads give.
    function read(offset, count) {
      const wanted = Math.max(0, Math.min(count, size - offset));
      const out = new NativeUint8Array(new NativeArrayBuffer(wanted));
      return readInto(out, 0, offset, wanted) === null ? null : out;
    }
    return {
      status: opened.status,
      statusText: opened.statusText,
      headers: opened.headers,
      size,
      read,
      readInto,
    };
  };
});
