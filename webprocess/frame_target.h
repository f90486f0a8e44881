// The frame and page a native page-API function belongs to, with the security origin of the
// document whose window the function was made for. The function may outlive the frame or the
// page, so it holds them weakly and takes strong references only for the length of one call.
#pragma once

#include <webkit2/webkit-web-extension.h>

#include <string>

#include "arbora/gtk/gobject_ptr.h"
#include "frame_origin.h"

namespace arbora {

struct FrameTarget {
  GWeakRef frame;
  GWeakRef page;
  gchar* origin;
};

inline FrameTarget* NewFrameTarget(WebKitWebPage* page, WebKitFrame* frame,
                                   const gchar* origin = "") {
  auto* target = g_new0(FrameTarget, 1);
  g_weak_ref_init(&target->frame, frame);
  g_weak_ref_init(&target->page, page);
  target->origin = g_strdup(origin);
  return target;
}

// The destroy notify of a function made with NewFrameTarget's target.
inline void FreeFrameTarget(gpointer data) {
  auto* target = static_cast<FrameTarget*>(data);
  g_weak_ref_clear(&target->frame);
  g_weak_ref_clear(&target->page);
  g_free(target->origin);
  g_free(target);
}

// Both objects for one call, or neither when either has gone.
class LiveFrame {
 public:
  explicit LiveFrame(gpointer target)
      : frame_(GObjectPtr<WebKitFrame>::Adopt(
            static_cast<WebKitFrame*>(g_weak_ref_get(&static_cast<FrameTarget*>(target)->frame)))),
        page_(GObjectPtr<WebKitWebPage>::Adopt(
            static_cast<WebKitWebPage*>(g_weak_ref_get(&static_cast<FrameTarget*>(target)->page)))),
        origin_(static_cast<FrameTarget*>(target)->origin) {}
  explicit operator bool() const { return frame_ && page_; }
  WebKitFrame* Frame() const { return frame_.get(); }
  WebKitWebPage* Page() const { return page_.get(); }
  // The address of the document the frame shows; "" before it has one.
  std::string Uri() const { return FrameDocumentUrl(frame_.get()); }
  // The origin of the document the function was made for, whatever the frame shows now.
  const gchar* Origin() const { return origin_; }

 private:
  GObjectPtr<WebKitFrame> frame_;
  GObjectPtr<WebKitWebPage> page_;
  const gchar* origin_;
};

}  // namespace arbora
