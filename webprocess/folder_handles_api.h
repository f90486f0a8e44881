// The directory and file handles of the page API, as the browser's File System Access handles
// behave for the calls apps use. Called with the native request function, the script returns
// the function that makes the handle of one root folder. The host does the file work; bytes
// travel in pieces, so large files are neither read nor written whole at once.
#pragma once

namespace arbora {

// Builds file and directory handles that hold no file data, only a kind, a root, a path and a
// name, and turns each operation on them into a JSON message for the host. Directory handles make
// child handles by extending the path; file handles give out a File for reading or a stream for
// writing. Reads name the file by root and path every time, while writes go to an id the host
// returns from open-writable, which stays in use until close or abort. All messages pass through
// call(), which turns the host's callback into a promise.
inline constexpr const char* kFolderHandlesScript = R"JS((function (request) {
  'use strict';
  const PIECE = 4 << 20;
  const WHOLE_FILE_LIMIT = 8 << 20;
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

  function call(message, bytes) {
    return new Promise((resolve, reject) => {
      request(JSON.stringify(message), bytes || null, (text, data) => {
        const answer = JSON.parse(text);
        if (!answer.error) {
          answer.data = data;
          resolve(answer);
        } else if (answer.error.name === 'TypeError') {
          reject(new TypeError(answer.error.message));
        } else {
          reject(new DOMException(answer.error.message, answer.error.name));
        }
      });
    });
  }

  function read(where, offset, length) {
    return call({op: 'read', root: where.root, path: where.path, offset, length})
      .then((answer) => answer.data);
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
      const facts = await call({op: 'file', root: where.root, path: where.path});
      const options = {type: typeOf(where.name), lastModified: facts.lastModified};
      if (facts.size > WHOLE_FILE_LIMIT) {
        return new StreamedFile(token, where, 0, facts.size, where.name, options);
      }
      const pieces = [];
      for (let offset = 0; offset < facts.size;) {
        const piece = await read(where, offset, Math.min(PIECE, facts.size - offset));
        if (piece.byteLength === 0) break;
        pieces.push(piece);
        offset += piece.byteLength;
      }
      return new File(pieces, where.name, options);
    }
    async createWritable(options) {
      const where = state.get(this);
      const answer = await call({op: 'open-writable', root: where.root, path: where.path,
                                 keepExistingData: Boolean(options && options.keepExistingData)});
      return new FileSystemWritableFileStream(token, answer.writable);
    }
  }

  // A File whose bytes stay in the host until they are read, piece by piece.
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
    stream() {
      let offset = this.#start;
      const end = this.#end;
      const where = this.#where;
      return new ReadableStream({
        async pull(controller) {
          const piece = offset < end ? await read(where, offset, Math.min(PIECE, end - offset))
                                     : new Uint8Array(0);
          if (piece.byteLength === 0) {
            controller.close();
            return;
          }
          offset += piece.byteLength;
          controller.enqueue(piece);
        },
      });
    }
    async arrayBuffer() {
      const bytes = new Uint8Array(this.size);
      let filled = 0;
      for (const reader = this.stream().getReader();;) {
        const {done, value} = await reader.read();
        if (done) break;
        bytes.set(value, filled);
        filled += value.byteLength;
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

  // The first piece carries the position; the host's cursor places the rest.
  async function writeData(id, data, position) {
    const first = {op: 'write', writable: id};
    if (position !== undefined && position !== null) first.position = position;
    if (data instanceof Blob) {
      let offset = 0;
      do {
        const piece = new Uint8Array(await data.slice(offset, offset + PIECE).arrayBuffer());
        await call(offset === 0 ? first : {op: 'write', writable: id}, piece);
        offset += PIECE;
      } while (offset < data.size);
      return;
    }
    const bytes = asBytes(data);
    let offset = 0;
    do {
      await call(offset === 0 ? first : {op: 'write', writable: id},
                 bytes.subarray(offset, offset + PIECE));
      offset += PIECE;
    } while (offset < bytes.byteLength);
  }

  function requireCount(value, what) {
    if (!Number.isSafeInteger(value) || value < 0) {
      throw new TypeError(what + ' must be a non-negative integer.');
    }
    return value;
  }

  async function writeChunk(id, chunk) {
    const record = chunk !== null && typeof chunk === 'object' && !(chunk instanceof Blob) &&
      !(chunk instanceof ArrayBuffer) && !ArrayBuffer.isView(chunk);
    if (!record) return writeData(id, chunk);
    if (chunk.type === 'seek') {
      await call({op: 'seek', writable: id, position: requireCount(chunk.position, 'position')});
    } else if (chunk.type === 'truncate') {
      await call({op: 'truncate', writable: id, size: requireCount(chunk.size, 'size')});
    } else if (chunk.type === 'write') {
      const position = chunk.position === undefined || chunk.position === null
        ? undefined : requireCount(chunk.position, 'position');
      await writeData(id, chunk.data, position);
    } else {
      throw new TypeError('Unknown write type.');
    }
  }

  class FileSystemWritableFileStream extends WritableStream {
    constructor(key, id) {
      if (key !== token) throw new TypeError('Illegal constructor');
      // A failed write errors the stream, after which abort() no longer reaches the sink: the
      // host's side of the stream ends here, whether the host or this script refused the chunk.
      super({
        write: (chunk) => writeChunk(id, chunk).catch((error) => {
          call({op: 'abort', writable: id}).catch(() => undefined);
          throw error;
        }),
        close: () => call({op: 'close', writable: id}).then(() => undefined),
        abort: () => call({op: 'abort', writable: id}).then(() => undefined),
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
}))JS";

}  // namespace arbora
