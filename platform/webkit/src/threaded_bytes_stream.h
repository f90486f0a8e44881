// A stream over bytes in memory, most often a slice of a read-only file mapping.
#pragma once

#include <gio/gio.h>

namespace arbora {

// Returns a new stream (transfer full) that reads `bytes` and keeps a reference to them. It is
// not pollable, so GLib answers an asynchronous read (WebKit reads a scheme body that way, on
// the UI thread) on a worker thread of its own: bytes of a mapping that are not in memory yet
// are faulted in from disk there, not on the thread that asked.
GInputStream* NewThreadedBytesStream(GBytes* bytes);

}  // namespace arbora
