#include "collection_hint.h"

#include <JavaScriptCore/JSBase.h>

namespace arbora {
namespace {

constexpr std::uint64_t kWorthHinting = std::uint64_t{64} << 20;
constexpr guint kQuietSeconds = 2;

struct HintState {
  std::uint64_t handed = 0;
  guint pending = 0;
  GWeakRef frame;
};

HintState& State() {
  static HintState state;
  return state;
}

gboolean Hint(gpointer) {
  HintState& state = State();
  state.pending = 0;
  state.handed = 0;
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&state.frame));
  if (frame == nullptr) return G_SOURCE_REMOVE;
  // The only way to this hint from an extension; it reaches the process's one engine.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef context = webkit_frame_get_javascript_global_context(frame);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context != nullptr) JSGarbageCollect(context);
  g_object_unref(frame);
  return G_SOURCE_REMOVE;
}

}  // namespace

void NoteBytesHanded(WebKitFrame* frame, std::uint64_t bytes) {
  HintState& state = State();
  state.handed += bytes;
  if (state.handed < kWorthHinting) return;
  g_weak_ref_set(&state.frame, frame);
  if (state.pending != 0) g_source_remove(state.pending);
  state.pending = g_timeout_add_seconds(kQuietSeconds, Hint, nullptr);
}

}  // namespace arbora
