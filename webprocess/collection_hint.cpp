/*
 * Counts the bytes handed to the page and, past a threshold, keeps pushing back a timer whose
 * firing asks JavaScriptCore to collect.
 */
#include "collection_hint.h"

#include <JavaScriptCore/JSBase.h>

#include "arbora/gtk/gobject_ptr.h"

namespace arbora {
namespace {

// 64 MiB, summed over bodies since the last hint.
constexpr std::uint64_t kWorthCollecting = std::uint64_t{64} << 20;
constexpr guint kQuietSeconds = 2;

}  // namespace

CollectionHint::CollectionHint() { g_weak_ref_init(&page_, nullptr); }

CollectionHint::~CollectionHint() {
  // The timer holds a bare pointer to this object, so it must not outlive it.
  if (pending_ != 0) g_source_remove(pending_);
  g_weak_ref_clear(&page_);
}

gboolean CollectionHint::Hint(gpointer self) {
  auto& hint = *static_cast<CollectionHint*>(self);
  // Returning G_SOURCE_REMOVE ends the source, so its id is forgotten first; removing it again
  // later would name a dead source.
  hint.pending_ = 0;
  hint.handed_ = 0;
  const auto page =
      GObjectPtr<WebKitWebPage>::Adopt(static_cast<WebKitWebPage*>(g_weak_ref_get(&hint.page_)));
  // The weak reference gives nothing once the page is gone.
  if (!page) return G_SOURCE_REMOVE;
  // The extension API's only road to the engine's heap; any context of the process reaches it.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef context =
      webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page.get()));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context != nullptr) JSGarbageCollect(context);
  return G_SOURCE_REMOVE;
}

void CollectionHint::NoteAnsweredPage(WebKitWebPage* page) { g_weak_ref_set(&page_, page); }

void CollectionHint::NoteBytesHanded(std::uint64_t bytes) {
  handed_ += bytes;
  if (handed_ < kWorthCollecting) return;
  // Each further body restarts the wait.
  if (pending_ != 0) g_source_remove(pending_);
  pending_ = g_timeout_add_seconds(kQuietSeconds, Hint, this);
}

}  // namespace arbora
