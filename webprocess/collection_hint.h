// Bodies that lived through a few collections sit in the collector's old generation, and only a
// full collection frees them; a page that drops them and goes quiet starts none, so their memory
// would stay taken. So once a page has been handed much and then reads no more, the engine is told
// that memory may have been abandoned (JSGarbageCollect), which starts a full collection soon.
// Thread: the page's thread.
#pragma once

#include <webkit2/webkit-web-extension.h>

#include <cstdint>

namespace arbora {

class CollectionHint {
 public:
  CollectionHint();
  ~CollectionHint();
  CollectionHint(const CollectionHint&) = delete;
  CollectionHint& operator=(const CollectionHint&) = delete;

  // Notes that a request of `page` is answered: its engine is the one told.
  void NoteAnsweredPage(WebKitWebPage* page);
  // Notes `bytes` of a body copied out for the page; the quiet spell counts from the last.
  void NoteBytesHanded(std::uint64_t bytes);

 private:
  static gboolean Hint(gpointer self);

  std::uint64_t handed_ = 0;
  guint pending_ = 0;
  GWeakRef page_;
};

}  // namespace arbora
