/*
 * Implements a GInputStream subclass that copies out of a GBytes, with an offset as its only
 * moving state. NewThreadedBytesStream creates the object and gives it the bytes; Read and Skip
 * then advance the offset, and Finalize drops the reference.
 */
#include "threaded_bytes_stream.h"

#include <algorithm>
#include <cstring>

namespace arbora {
namespace {

// GObject allocates the instance zeroed; `bytes` is set once, before the stream is handed out.
struct ArboraBytesStream {
  GInputStream parent;
  GBytes* bytes;
  gsize offset;
};

struct ArboraBytesStreamClass {
  GInputStreamClass parent;
};

GType arbora_bytes_stream_get_type();

G_DEFINE_TYPE(ArboraBytesStream, arbora_bytes_stream, G_TYPE_INPUT_STREAM)

ArboraBytesStream* Self(gpointer object) { return reinterpret_cast<ArboraBytesStream*>(object); }

// Never wraps below zero, because Read and Skip advance offset by at most this amount.
gsize Remaining(const ArboraBytesStream* self) {
  return g_bytes_get_size(self->bytes) - self->offset;
}

// Returns fewer bytes than asked near the end: with 10 bytes and offset 8, a count of 4 yields 2,
// and the next call yields 0, which GIO takes as end of stream.
gssize Read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
            GError** error) {
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  ArboraBytesStream* self = Self(stream);
  const gsize n = std::min(count, Remaining(self));
  // Empty bytes may have a null data pointer, which memcpy must not be given even for a length of
  // 0.
  if (n > 0) {
    std::memcpy(buffer,
                static_cast<const char*>(g_bytes_get_data(self->bytes, nullptr)) + self->offset, n);
  }
  self->offset += n;
  return static_cast<gssize>(n);
}

gssize Skip(GInputStream* stream, gsize count, GCancellable* cancellable, GError** error) {
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  ArboraBytesStream* self = Self(stream);
  const gsize n = std::min(count, Remaining(self));
  self->offset += n;
  return static_cast<gssize>(n);
}

// Nothing is released here; the bytes stay referenced until Finalize.
gboolean Close(GInputStream*, GCancellable*, GError**) { return TRUE; }

void Finalize(GObject* object) {
  ArboraBytesStream* self = Self(object);
  if (self->bytes != nullptr) g_bytes_unref(self->bytes);
  G_OBJECT_CLASS(arbora_bytes_stream_parent_class)->finalize(object);
}

void arbora_bytes_stream_class_init(ArboraBytesStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = Finalize;
  GInputStreamClass* stream = G_INPUT_STREAM_CLASS(klass);
  stream->read_fn = Read;
  stream->skip = Skip;
  stream->close_fn = Close;
}

void arbora_bytes_stream_init(ArboraBytesStream*) {}

}  // namespace

GInputStream* NewThreadedBytesStream(GBytes* bytes) {
  auto* self = Self(g_object_new(arbora_bytes_stream_get_type(), nullptr));
  self->bytes = g_bytes_ref(bytes);
  return G_INPUT_STREAM(self);
}

}  // namespace arbora
