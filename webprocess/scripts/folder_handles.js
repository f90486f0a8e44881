// The directory and file handles of the page API, as the browser's File System Access handles
// behave for the calls apps use. Called with the native request function, the script returns
// the function that makes the handle of one root folder. The host resolves names and opens
// files; the bytes are read and written here, through the file the host hands over, a piece at
// a time through a scratch array, so large files are never held whole twice.
(function (request) {
  'use strict';
  const PIECE = 4 << 20;
  const WHOLE_FILE_LIMIT = 8 << 20;
  // Native code moves bytes only through this array, which no page script ever sees: reading an
  // array's memory natively pins it, and a pinned buffer cannot be transferred or detached.
  const SCRATCH = 1 << 20;
  const NativeUint8Array = Uint8Array;
  const NativeArrayBuffer = ArrayBuffer;
  const NativeDOMException = DOMException;
  const scratch = new NativeUint8Array(SCRATCH);
  const subarray = Function.prototype.call.bind(NativeUint8Array.prototype.subarray);
  const setBytes = Function.prototype.call.bind(NativeUint8Array.prototype.set);
  const sliceBytes = Function.prototype.call.bind(NativeUint8Array.prototype.slice);
  const MESSAGES = {
    QuotaExceededError: 'There is not enough space on the disk.',
    NotAllowedError: 'The system refused access to the entry.',
    InvalidStateError: 'The file system operation failed.',
  };
  const token = Symbol('handle');
  const state = new WeakMap();
  const TYPES = {
    json: 'application/json', txt: 'text/plain', html: 'text/html', htm: 'text/html',
    css: 'text/css', js: 'text/javascript', png: 'image/png', jpg: 'image/jpeg',
    jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp', svg: 'image/svg+xml',
    mp3: 'audio/mpeg', ogg: 'audio/ogg', wav: 'audio/wav', mp4: 'video/mp4', webm: 'video/webm',
  };

  function typeOf(name) {
    const dot = name.lastIndexOf('.');
    return dot < 0 ? '' : (TYPES[name.slice(dot + 1).toLowerCase()] || '');
  }

  function call(message) {
    return new Promise((resolve, reject) => {
      request(JSON.stringify(message), (text, file) => {
        const answer = JSON.parse(text);
        if (!answer.error) {
          answer.file = file;
          resolve(answer);
        } else if (answer.error.name === 'TypeError') {
          reject(new TypeError(answer.error.message));
        } else {
          reject(new NativeDOMException(answer.error.message, answer.error.name));
        }
      });
    });
  }

  async function open(where) {
    const answer = await call({op: 'open', root: where.root, path: where.path});
    if (answer.file === null) {
      throw new NativeDOMException(MESSAGES.InvalidStateError, 'InvalidStateError');
    }
    return answer;
  }

  // A count, or the name of the exception the system's refusal raises.
  function check(outcome) {
    if (typeof outcome === 'string') throw new NativeDOMException(MESSAGES[outcome], outcome);
    return outcome;
  }

  // Bytes [offset, offset + count) of the file into `target` at `at`: how many, fewer only where
  // the file ends.
  function readInto(file, target, at, offset, count) {
    let done = 0;
    while (done < count) {
      const step = Math.min(SCRATCH, count - done);
      const got = check(file.read(scratch, offset + done, step));
      setBytes(target, got === SCRATCH ? scratch : subarray(scratch, 0, got), at + done);
      done += got;
      if (got < step) break;
    }
    return done;
  }

  // A new array of the bytes read, cut where the file ends.
  function readPiece(file, offset, count) {
    const bytes = new NativeUint8Array(new NativeArrayBuffer(count));
    const got = readInto(file, bytes, 0, offset, count);
    return got === count ? bytes : sliceBytes(bytes, 0, got);
  }

  function writeBytes(file, bytes, offset) {
    for (let done = 0; done < bytes.byteLength;) {
      const step = Math.min(SCRATCH, bytes.byteLength - done);
      setBytes(scratch, subarray(bytes, done, done + step), 0);
      done += check(file.write(scratch, offset + done, step));
    }
  }

  function make(kind, root, path, name) {
    return kind === 'file' ? new FileSystemFileHandle(token, root, path, name)
                           : new FileSystemDirectoryHandle(token, root, path, name);
  }

  class FileSystemHandle {
    constructor(key, kind, root, path, name) {
      if (key !== token) throw new TypeError('Illegal constructor');
      state.set(this, {kind, root, path, name});
    }
    get kind() { return state.get(this).kind; }
    get name() { return state.get(this).name; }
    async isSameEntry(other) {
      const mine = state.get(this);
      const theirs = state.get(other);
      return theirs !== undefined && mine.kind === theirs.kind && mine.root === theirs.root &&
        mine.path.join('/') === theirs.path.join('/');
    }
    async queryPermission() { return 'granted'; }
    async requestPermission() { return 'granted'; }
  }

  class FileSystemDirectoryHandle extends FileSystemHandle {
    constructor(key, root, path, name) { super(key, 'directory', root, path, name); }
    getDirectoryHandle(name, options) { return child(this, 'directory', name, options); }
    getFileHandle(name, options) { return child(this, 'file', name, options); }
    async removeEntry(name, options) {
      const where = state.get(this);
      await call({op: 'remove', root: where.root, path: where.path, name: String(name),
                  recursive: Boolean(options && options.recursive)});
    }
    async resolve(descendant) {
      const mine = state.get(this);
      const theirs = state.get(descendant);
      if (theirs === undefined || theirs.root !== mine.root ||
          theirs.path.length < mine.path.length ||
          mine.path.some((name, i) => theirs.path[i] !== name)) {
        return null;
      }
      return theirs.path.slice(mine.path.length);
    }
    async * entries() {
      const where = state.get(this);
      const answer = await call({op: 'list', root: where.root, path: where.path});
      for (const entry of answer.entries) {
        yield [entry.name, make(entry.kind, where.root, where.path.concat(entry.name), entry.name)];
      }
    }
    async * keys() { for await (const [name] of this.entries()) yield name; }
    async * values() { for await (const [, handle] of this.entries()) yield handle; }
    [Symbol.asyncIterator]() { return this.entries(); }
  }

  async function child(parent, kind, name, options) {
    const where = state.get(parent);
    const text = String(name);
    await call({op: 'get', root: where.root, path: where.path, name: text, kind,
                create: Boolean(options && options.create)});
    return make(kind, where.root, where.path.concat(text), text);
  }

  class FileSystemFileHandle extends FileSystemHandle {
    constructor(key, root, path, name) { super(key, 'file', root, path, name); }
    async getFile() {
      const where = state.get(this);
      const opened = await open(where);
      const options = {type: typeOf(where.name), lastModified: opened.lastModified};
      try {
        if (opened.size > WHOLE_FILE_LIMIT) {
          return new StreamedFile(token, where, 0, opened.size, where.name, options);
        }
        return new File([readPiece(opened.file, 0, opened.size)], where.name, options);
      } finally {
        opened.file.close();
      }
    }
    async createWritable(options) {
      const where = state.get(this);
      const answer = await call({op: 'open-writable', root: where.root, path: where.path,
                                 keepExistingData: Boolean(options && options.keepExistingData)});
      if (answer.file === null) {
        call({op: 'abort', writable: answer.writable}).catch(() => undefined);
        throw new NativeDOMException(MESSAGES.InvalidStateError, 'InvalidStateError');
      }
      return new FileSystemWritableFileStream(token, {id: answer.writable, file: answer.file,
                                                      cursor: 0});
    }
  }

  // A File whose bytes stay on disk until they are read, piece by piece.
  class StreamedFile extends File {
    #where; #start; #end;
    constructor(key, where, start, end, name, options) {
      if (key !== token) throw new TypeError('Illegal constructor');
      super([], name, options);
      this.#where = where;
      this.#start = start;
      this.#end = end;
    }
    get size() { return this.#end - this.#start; }
    slice(start = 0, end = this.size, type = '') {
      const clamp = (value) => value < 0 ? Math.max(this.size + value, 0) : Math.min(value, this.size);
      const from = clamp(start);
      const to = Math.max(clamp(end), from);
      return new StreamedFile(token, this.#where, this.#start + from, this.#start + to, this.name,
                              {type, lastModified: this.lastModified});
    }
    // The file is opened at the first read and closed at the end, on cancel() or on an error.
    stream() {
      let offset = this.#start;
      const end = this.#end;
      const where = this.#where;
      let file = null;
      const finish = () => {
        if (file !== null) file.close();
        offset = end;
      };
      return new ReadableStream({
        async pull(controller) {
          try {
            if (file === null && offset < end) file = (await open(where)).file;
            const piece = offset < end ? readPiece(file, offset, Math.min(PIECE, end - offset))
                                       : new NativeUint8Array(0);
            if (piece.byteLength === 0) {
              finish();
              controller.close();
              return;
            }
            offset += piece.byteLength;
            controller.enqueue(piece);
          } catch (error) {
            finish();
            throw error;
          }
        },
        cancel: finish,
      });
    }
    // Straight into the one buffer the page gets; bytes past a shortened file's end stay zero.
    async arrayBuffer() {
      const bytes = new NativeUint8Array(new NativeArrayBuffer(this.size));
      if (this.size === 0) return bytes.buffer;
      const {file} = await open(this.#where);
      try {
        readInto(file, bytes, 0, this.#start, this.size);
      } finally {
        file.close();
      }
      return bytes.buffer;
    }
    async bytes() { return new Uint8Array(await this.arrayBuffer()); }
    async text() { return new TextDecoder().decode(await this.arrayBuffer()); }
  }

  function asBytes(data) {
    if (typeof data === 'string') return new TextEncoder().encode(data);
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    throw new TypeError('The data to write is not a string, buffer or blob.');
  }

  // At `position` when given, else at the stream's cursor, which ends after the bytes.
  async function writeData(stream, data, position) {
    if (position !== undefined && position !== null) stream.cursor = position;
    if (data instanceof Blob) {
      for (let offset = 0; offset < data.size; offset += PIECE) {
        const piece = new NativeUint8Array(await data.slice(offset, offset + PIECE).arrayBuffer());
        writeBytes(stream.file, piece, stream.cursor);
        stream.cursor += piece.byteLength;
      }
      return;
    }
    const bytes = asBytes(data);
    writeBytes(stream.file, bytes, stream.cursor);
    stream.cursor += bytes.byteLength;
  }

  function requireCount(value, what) {
    if (!Number.isSafeInteger(value) || value < 0) {
      throw new TypeError(what + ' must be a non-negative integer.');
    }
    return value;
  }

  async function writeChunk(stream, chunk) {
    const record = chunk !== null && typeof chunk === 'object' && !(chunk instanceof Blob) &&
      !(chunk instanceof ArrayBuffer) && !ArrayBuffer.isView(chunk);
    if (!record) return writeData(stream, chunk);
    if (chunk.type === 'seek') {
      stream.cursor = requireCount(chunk.position, 'position');
    } else if (chunk.type === 'truncate') {
      const size = requireCount(chunk.size, 'size');
      await call({op: 'truncate', writable: stream.id, size});
      stream.cursor = Math.min(stream.cursor, size);
    } else if (chunk.type === 'write') {
      const position = chunk.position === undefined || chunk.position === null
        ? undefined : requireCount(chunk.position, 'position');
      await writeData(stream, chunk.data, position);
    } else {
      throw new TypeError('Unknown write type.');
    }
  }

  // The file is let go before the host is told, so that nothing written here can follow the
  // host's commit, and an aborted stream's space comes back as soon as the host removes it.
  function closeWritable(stream, op) {
    stream.file.close();
    return call({op, writable: stream.id});
  }

  class FileSystemWritableFileStream extends WritableStream {
    constructor(key, stream) {
      if (key !== token) throw new TypeError('Illegal constructor');
      // A failed write errors the stream, after which abort() no longer reaches the sink: the
      // host's side of the stream ends here, whether the system or this script refused the chunk.
      super({
        write: (chunk) => writeChunk(stream, chunk).catch((error) => {
          closeWritable(stream, 'abort').catch(() => undefined);
          throw error;
        }),
        close: () => closeWritable(stream, 'close').then(() => undefined),
        abort: () => closeWritable(stream, 'abort').then(() => undefined),
      });
    }
    write(data) {
      const writer = this.getWriter();
      const done = writer.write(data);
      writer.releaseLock();
      return done;
    }
    seek(position) { return this.write({type: 'seek', position}); }
    truncate(size) { return this.write({type: 'truncate', size}); }
  }

  for (const type of [FileSystemHandle, FileSystemDirectoryHandle, FileSystemFileHandle,
                      FileSystemWritableFileStream]) {
    if (!(type.name in window)) {
      Object.defineProperty(window, type.name, {value: type, writable: true, configurable: true});
    }
  }
  return function (root, name) { return make('directory', root, [], name); };
});
