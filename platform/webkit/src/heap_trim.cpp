/*
 * A single timer, restarted by every call, does the trimming; pendingTrim holds its id, or 0 when
 * none waits.
 */
#include "heap_trim.h"

#include <glib.h>
#include <malloc.h>

namespace arbora {
namespace {

constexpr guint kQuietSeconds = 2;
guint pendingTrim = 0;

gboolean Trim(gpointer) {
  // Returning G_SOURCE_REMOVE destroys the source, so the next call must not find its id here.
  pendingTrim = 0;
  ::malloc_trim(0);
  return G_SOURCE_REMOVE;
}

}  // namespace

void TrimHeapWhenQuiet() {
  if (pendingTrim != 0) g_source_remove(pendingTrim);
  pendingTrim = g_timeout_add_seconds(kQuietSeconds, Trim, nullptr);
}

}  // namespace arbora
