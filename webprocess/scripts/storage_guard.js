// The page's side of the storage guard, called with room(): the bytes a save may still take.
(function (room) {
  'use strict';
  const proto = Storage.prototype;
  const engineSetItem = proto.setItem;
  const apply = Reflect.apply;
  const NativeDOMException = DOMException;
  const page = window;
  let localGetter;
  for (let o = page; o && !localGetter; o = Object.getPrototypeOf(o)) {
    const found = Object.getOwnPropertyDescriptor(o, 'localStorage');
    if (found) localGetter = found.get;
  }
  if (typeof localGetter !== 'function') return;
  // Asked on the first save only: making it earlier would open the store of every document.
  let local;
  function isLocal(storage) {
    if (local === undefined) {
      try { local = apply(localGetter, page, []); } catch { local = null; }
    }
    return storage === local && local !== null;
  }
  // A method, so that like the engine's it has no prototype and cannot be constructed.
  const methods = {
    setItem(key, value) {
      if (arguments.length < 2 || !isLocal(this)) return apply(engineSetItem, this, arguments);
      // Converted once, here, as the engine would, then handed on as strings.
      const name = `${key}`;
      const text = `${value}`;
      // The engine keeps both as UTF-16.
      if (2 * (name.length + text.length) > room()) {
        throw new NativeDOMException('The quota has been exceeded.', 'QuotaExceededError');
      }
      return apply(engineSetItem, this, [name, text]);
    },
  };
  proto.setItem = methods.setItem;
});
