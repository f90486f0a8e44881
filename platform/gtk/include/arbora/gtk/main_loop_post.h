// The one way this backend hands work to the GLib main loop.
#pragma once

#include <glib.h>

#include <functional>
#include <utility>

#include "arbora/common/error_boundary.h"

namespace arbora {

// Runs `task` once from the default main context's loop, from any thread, never from inside the
// call that posted it. What `task` throws is reported and goes no further.
inline void PostToMainLoop(std::function<void()> task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        GuardEdge("main loop task", *static_cast<std::function<void()>*>(data));
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace arbora
