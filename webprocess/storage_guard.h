// localStorage saves that cannot reach the disk. The engine keeps a value in memory and writes it
// to disk later, in another process, dropping what it cannot write without a word; so in
// documents of the app origin Storage.prototype.setItem on localStorage throws the
// QuotaExceededError of a full store when the host says the data folder has no room for it.
#pragma once

#include <gio/gunixfdlist.h>
#include <jsc/jsc.h>

#include <cmath>
#include <cstdint>

#include "arbora/gtk/gobject_ptr.h"

namespace arbora {

// Web-process wide: every document of the app origin saves to the same folder.
class StorageGuard {
 public:
  // The host's word: the bytes a save may still take, and a descriptor of the data folder. The
  // host looks about once a second; a disk filled since is seen through the descriptor at each
  // save. Until the first word, saves are not refused.
  void NoteRoom(std::uint64_t bytes, GUnixFDList* folder) {
    room_ = static_cast<double>(bytes);
    if (folder != nullptr && g_unix_fd_list_get_length(folder) == 1) {
      folder_ = GObjectPtr<GUnixFDList>::Ref(folder);
    }
  }

  // Wraps setItem in the frame's Storage.prototype; everything else stays the engine's. The
  // guard outlives every frame.
  void Install(JSCContext* context);

 private:
  static double Room(gpointer self);
  double DiskRoom() const;

  double room_ = INFINITY;
  GObjectPtr<GUnixFDList> folder_;
};

}  // namespace arbora
