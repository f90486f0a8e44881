#include "collection_hint.h"

#include <JavaScriptCore/JSBase.h>

namespace arbora {
namespace {

constexpr std::uint64_t kWorthCollecting = std::uint64_t{64} << 20;
constexpr guint kQuietSeconds = 2;

struct HintState {
  std::uint64_t handed = 0;
  guint pending = 0;
  GWeakRef page;
};

HintState& State() {
  static HintState state;
  return state;
}

gboolean Hint(gpointer) {
  HintState& state = State();
  state.pending = 0;
  state.handed = 0;
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&state.page));
  if (page == nullptr) return G_SOURCE_REMOVE;
  // The extension API's only road to the engine's heap; any context of the process reaches it.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef context =
      webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context != nullptr) JSGarbageCollect(context);
  g_object_unref(page);
  return G_SOURCE_REMOVE;
}

}  // namespace

void NoteAnsweredPage(WebKitWebPage* page) { g_weak_ref_set(&State().page, page); }

void NoteBytesHanded(std::uint64_t bytes) {
  HintState& state = State();
  state.handed += bytes;
  if (state.handed < kWorthCollecting) return;
  if (state.pending != 0) g_source_remove(state.pending);
  state.pending = g_timeout_add_seconds(kQuietSeconds, Hint, nullptr);
}

}  // namespace arbora
