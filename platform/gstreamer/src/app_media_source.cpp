/*
 * Feeds media under the app origin to GStreamer through a source element built on GstBaseSrc, and
 * makes WebKit accept its scheme. Registration fixes the scheme, registers the element once and
 * puts the content in a process-wide slot. A pipeline then sets the URI on an element, Start takes
 * the content from the slot and opens a reader, Fill reads blocks from it, and Stop drops it.
 * Start, Fill and SetUri turn C++ exceptions into GStreamer errors, because these must not unwind
 * through the C code that calls them.
 */
#include "arbora/gstreamer/app_media_source.h"

#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "arbora/common/error_boundary.h"
#include "arbora/platform/media_content.h"

namespace arbora {
namespace {

constexpr const char* kAllowedProtocolsVariable = "WEBKIT_GST_ALLOWED_URI_PROTOCOLS";
// Large enough that a stream read in push mode is not a request per 4 KiB.
constexpr guint kBlockSize = 64 * 1024;

GST_DEBUG_CATEGORY_STATIC(appSrcDebug);
#define GST_CAT_DEFAULT appSrcDebug

std::string SchemeOf(const std::string& origin) {
  const auto end = origin.find("://");
  return end == std::string::npos ? std::string() : origin.substr(0, end);
}

// Fixed by the first registration, before the element's class exists, and never changed.
std::string& RegisteredScheme() {
  static std::string scheme;
  return scheme;
}

// Sources take the content current when they start; a source keeps its own until it stops.
class CurrentContent {
 public:
  static CurrentContent& Get() {
    static CurrentContent current;
    return current;
  }
  void Set(std::shared_ptr<const MediaContent> content) {
    const std::lock_guard guard(lock_);
    content_ = std::move(content);
  }
  // Returns a shared owner, so a later Set cannot free the content under a source that is just
  // starting.
  std::shared_ptr<const MediaContent> Take() const {
    const std::lock_guard guard(lock_);
    return content_;
  }

 private:
  mutable std::mutex lock_;
  std::shared_ptr<const MediaContent> content_;
};

struct SourceState {
  std::string uri;                        // under the object lock
  std::unique_ptr<MediaResource> reader;  // streaming thread, from start to stop
};

// GObject allocates the instance; `state` is constructed in init and destroyed in finalize.
struct ArboraAppSrc {
  // Must stay the first member: GObject uses one pointer for both the instance and its parent.
  GstBaseSrc parent;
  SourceState state;
};

struct ArboraAppSrcClass {
  GstBaseSrcClass parent;
};

// Declared ahead because the macro below names the interface's init function, which is defined
// further down.
GType arbora_app_src_get_type();
void arbora_app_src_uri_handler_init(gpointer iface, gpointer data);

G_DEFINE_TYPE_WITH_CODE(ArboraAppSrc, arbora_app_src, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER,
                                              arbora_app_src_uri_handler_init))

ArboraAppSrc* Self(gpointer object) { return reinterpret_cast<ArboraAppSrc*>(object); }

// Copies under the object lock, since SetUri may be replacing the string on another thread.
std::string LockedUri(ArboraAppSrc* self) {
  GST_OBJECT_LOCK(self);
  std::string uri = self->state.uri;
  GST_OBJECT_UNLOCK(self);
  return uri;
}

// Maps a buffer for writing and unmaps it when it goes.
class WritableBuffer {
 public:
  explicit WritableBuffer(GstBuffer* buffer) : buffer_(buffer) {
    mapped_ = gst_buffer_map(buffer_, &map_, GST_MAP_WRITE) != FALSE;
  }
  WritableBuffer(const WritableBuffer&) = delete;
  WritableBuffer& operator=(const WritableBuffer&) = delete;
  ~WritableBuffer() {
    if (mapped_) gst_buffer_unmap(buffer_, &map_);
  }
  bool Mapped() const { return mapped_; }
  // Valid only when Mapped() is true. The span never exceeds the mapped memory: a limit of 65536
  // on a 4096-byte buffer gives 4096.
  std::span<std::byte> Bytes(std::size_t limit) const {
    return {reinterpret_cast<std::byte*>(map_.data), std::min<std::size_t>(map_.size, limit)};
  }

 private:
  GstBuffer* buffer_;
  GstMapInfo map_{};
  bool mapped_ = false;
};

// Runs as the element goes from READY to PAUSED. A resource that fails to open posts an element
// error and leaves no reader behind, so GetSize and Fill find either an opened reader or none.
gboolean Start(GstBaseSrc* base) {
  ArboraAppSrc* self = Self(base);
  try {
    const std::string uri = LockedUri(self);
    std::shared_ptr<const MediaContent> content = CurrentContent::Get().Take();
    if (!content || !uri.starts_with(content->Origin())) {
      GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("No app content at %s", uri.c_str()),
                        (nullptr));
      return FALSE;
    }
    self->state.reader = content->Resource(uri);
    switch (self->state.reader->Open()) {
      case MediaResource::OpenResult::Opened:
        return TRUE;
      case MediaResource::OpenResult::NotFound:
        GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("File not found: %s", uri.c_str()),
                          (nullptr));
        break;
      case MediaResource::OpenResult::Failed:
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("Cannot read %s", uri.c_str()), (nullptr));
        break;
    }
  } catch (...) {
    ReportCurrentException("media source start");
    GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("Cannot read app content"), (nullptr));
  }
  // Reached when the resource was not found, could not be opened, or threw.
  self->state.reader.reset();
  return FALSE;
}

gboolean Stop(GstBaseSrc* base) {
  Self(base)->state.reader.reset();
  return TRUE;
}

// FALSE tells the base class that the size is unknown, as it is while no reader is open.
gboolean GetSize(GstBaseSrc* base, guint64* size) {
  const std::unique_ptr<MediaResource>& reader = Self(base)->state.reader;
  if (!reader) return FALSE;
  *size = reader->Size();
  return TRUE;
}

// Fill is given an absolute offset and keeps no position of its own, so a seek needs no further
// work here.
gboolean IsSeekable(GstBaseSrc*) { return TRUE; }

// Reads up to `length` bytes into a buffer the base class has allocated. No count means failure,
// either of the mapping or of the read; a count of 0 means the end of the stream. With 100000
// bytes and 64 KiB blocks, the second call starts at 65536, and a read of the remaining 34464
// bytes sets the end offset to 100000.
GstFlowReturn Fill(GstBaseSrc* base, guint64 offset, guint length, GstBuffer* buffer) {
  ArboraAppSrc* self = Self(base);
  std::unique_ptr<MediaResource>& reader = self->state.reader;
  if (!reader) return GST_FLOW_ERROR;
  try {
    std::optional<std::size_t> count;
    {
      // The inner scope unmaps the buffer before it is resized below.
      const WritableBuffer target(buffer);
      if (target.Mapped()) count = reader->Read(offset, target.Bytes(length));
    }
    if (!count) {
      GST_ELEMENT_ERROR(self, RESOURCE, READ, (nullptr),
                        ("Reading %u bytes at %" G_GUINT64_FORMAT " failed", length, offset));
      return GST_FLOW_ERROR;
    }
    if (*count == 0) return GST_FLOW_EOS;
    GST_LOG_OBJECT(self, "read %zu bytes at %" G_GUINT64_FORMAT, *count, offset);
    // After a short read, the unread tail of the block would otherwise go downstream as media
    // data.
    gst_buffer_set_size(buffer, static_cast<gssize>(*count));
    GST_BUFFER_OFFSET(buffer) = offset;
    GST_BUFFER_OFFSET_END(buffer) = offset + *count;
    return GST_FLOW_OK;
  } catch (...) {
    ReportCurrentException("media source read");
    GST_ELEMENT_ERROR(self, RESOURCE, READ, (nullptr), ("Reading failed"));
    return GST_FLOW_ERROR;
  }
}

void Finalize(GObject* object) {
  // GObject frees the instance without running C++ destructors, so the URI and the reader are
  // destroyed by hand, before the parent class tears down the rest.
  std::destroy_at(&Self(object)->state);
  G_OBJECT_CLASS(arbora_app_src_parent_class)->finalize(object);
}

void arbora_app_src_class_init(ArboraAppSrcClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = Finalize;
  GstBaseSrcClass* baseClass = GST_BASE_SRC_CLASS(klass);
  baseClass->start = Start;
  baseClass->stop = Stop;
  baseClass->get_size = GetSize;
  baseClass->is_seekable = IsSeekable;
  // Overriding fill rather than create leaves buffer allocation to the base class.
  baseClass->fill = Fill;

  GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
  static GstStaticPadTemplate sourceTemplate =
      GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
  gst_element_class_add_static_pad_template(elementClass, &sourceTemplate);
  gst_element_class_set_static_metadata(elementClass, "Arbora app content source", "Source/File",
                                        "Reads files under the app origin from the asset bundle "
                                        "or the content folder",
                                        "Arbora");
  // Class init runs before the first instance exists, so the category is ready for the log call in
  // Fill.
  GST_DEBUG_CATEGORY_INIT(appSrcDebug, kAppMediaSourceName, 0, "Arbora app content source");
}

void arbora_app_src_init(ArboraAppSrc* self) {
  // GObject provides zeroed memory, which is not a constructed std::string or unique_ptr, so the
  // state is built in place.
  new (&self->state) SourceState();
  gst_base_src_set_blocksize(GST_BASE_SRC(self), kBlockSize);
}

GstURIType UriType(GType) { return GST_URI_SRC; }

const gchar* const* UriProtocols(GType) {
  // Built on the first call and holds a pointer into the registered string, so the scheme must be
  // set before that call and must not be reassigned later.
  static const gchar* const protocols[] = {RegisteredScheme().c_str(), nullptr};
  return protocols;
}

// The caller owns the copy and frees it with g_free. A URI that was never set comes back as an
// empty string, not null.
gchar* GetUri(GstURIHandler* handler) { return g_strdup(LockedUri(Self(handler)).c_str()); }

gboolean SetUri(GstURIHandler* handler, const gchar* uri, GError** error) {
  ArboraAppSrc* self = Self(handler);
  // READY is still allowed because Start, which reads the URI, has not run yet in that state.
  if (GST_STATE(self) > GST_STATE_READY) {
    g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_STATE,
                "The URI cannot change while the source is running");
    return FALSE;
  }
  try {
    GST_OBJECT_LOCK(self);
    self->state.uri = uri;
    GST_OBJECT_UNLOCK(self);
    return TRUE;
  } catch (...) {
    // Only the string assignment can throw here, and it does so with the lock held, so the lock
    // must be released on this path too.
    GST_OBJECT_UNLOCK(self);
    ReportCurrentException("media source URI");
    g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_URI, "The URI cannot be kept");
    return FALSE;
  }
}

void arbora_app_src_uri_handler_init(gpointer iface, gpointer) {
  auto* handler = static_cast<GstURIHandlerInterface*>(iface);
  handler->get_type = UriType;
  handler->get_protocols = UriProtocols;
  handler->get_uri = GetUri;
  handler->set_uri = SetUri;
}

gboolean PluginInit(GstPlugin* plugin) {
  // Where several elements handle a scheme, GStreamer tries the one with the higher rank first.
  return gst_element_register(plugin, kAppMediaSourceName, GST_RANK_PRIMARY,
                              arbora_app_src_get_type());
}

// Later calls skip the lambda and reuse the first outcome: the same scheme succeeds again if
// registration did, another scheme gives false, and a failed registration is not retried.
bool RegisterElement(const std::string& scheme) {
  static std::once_flag once;
  static bool registered = false;
  std::call_once(once, [&scheme] {
    // Must come before the plugin registration, which asks the element for its protocols while
    // registering it.
    RegisteredScheme() = scheme;
    registered = gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "arbora",
                                            "Media under the app origin", PluginInit, "0.1.0",
                                            "Proprietary", "arbora", "arbora", "Arbora") != FALSE;
  });
  return registered && RegisteredScheme() == scheme;
}

}  // namespace

bool RegisterAppMediaSource(std::shared_ptr<const MediaContent> content) {
  if (!content) return false;
  const std::string scheme = SchemeOf(content->Origin());
  if (scheme.empty()) return false;
  // Unlike gst_init, gst_init_check reports a failure instead of ending the process.
  if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr)) return false;
  if (!RegisterElement(scheme)) return false;
  // Published last, so a refused call leaves the earlier content in use.
  CurrentContent::Get().Set(std::move(content));
  return true;
}

void AllowAppSchemeForMedia(const std::string& origin) {
  const std::string scheme = SchemeOf(origin);
  if (scheme.empty()) return;
  const gchar* current = g_getenv(kAllowedProtocolsVariable);
  std::string value = current != nullptr ? current : "";
  std::string_view rest = value;
  // Compares whole entries between commas, so "app" is not mistaken for present in "myapp,http".
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    if (rest.substr(0, comma) == scheme) return;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  // "http,https" becomes "http,https,app", while an unset or empty variable becomes just "app".
  if (!value.empty()) value += ',';
  value += scheme;
  g_setenv(kAllowedProtocolsVariable, value.c_str(), TRUE);
}

}  // namespace arbora
