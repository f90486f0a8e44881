// The page's side of the storage guard, called with room(): the bytes a save may still take.
(function (room) {
  'use strict';
  const proto = Storage.prototype;
  const engineSetItem = proto.setItem;
  const apply = Reflect.apply;
  const NativeDOMException = DOMException;
  const page = window;
  const lengthOf = Object.getOwnPropertyDescriptor(proto, 'length').get;
  let localGetter;
  for (let o = page; o && !localGetter; o = Object.getPrototypeOf(o)) {
    const found = Object.getOwnPropertyDescriptor(o, 'localStorage');
    if (found) localGetter = found.get;
  }
  if (typeof localGetter !== 'function') return;

  function isStorage(object) {
    try {
      apply(lengthOf, object, []);
      return true;
    } catch {
      return false;
    }
  }

  function localStorageOf(win) {
    try { return apply(localGetter, win, []); } catch { return null; }
  }

  // Any document of the app saves to the same store through a Storage object of its own, and
  // each frame's setItem may be called on another frame's: the local storage of any window of
  // this origin in the page counts. Only looked for when a save does not fit.
  function isLocal(storage) {
    const pending = [page.top];
    while (pending.length > 0) {
      const win = pending.pop();
      if (localStorageOf(win) === storage) return true;
      // By index, which a page's globals cannot shadow as they can `length`.
      for (let i = 0; win[i]; i++) pending.push(win[i]);
    }
    return false;
  }

  // A method, so that like the engine's it has no prototype and cannot be constructed.
  const methods = {
    setItem(key, value) {
      if (arguments.length < 2 || !isStorage(this)) return apply(engineSetItem, this, arguments);
      // Converted once, here, as the engine would, then handed on as strings.
      const name = `${key}`;
      const text = `${value}`;
      // The engine keeps both as UTF-16.
      if (2 * (name.length + text.length) > room() && isLocal(this)) {
        throw new NativeDOMException('The quota has been exceeded.', 'QuotaExceededError');
      }
      return apply(engineSetItem, this, [name, text]);
    },
  };
  proto.setItem = methods.setItem;
});
