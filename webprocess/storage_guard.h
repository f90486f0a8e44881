// localStorage saves that cannot reach the disk. The engine keeps a value in memory and writes it
// to disk later, in another process, dropping what it cannot write without a word; so in
// documents of the app origin Storage.prototype.setItem on localStorage throws the
// QuotaExceededError of a full store when the host says the data folder has no room for it.
#pragma once

#include <jsc/jsc.h>

#include <cmath>
#include <cstdint>

namespace arbora {

// Web-process wide: every document of the app origin saves to the same folder.
class StorageGuard {
 public:
  // The host's word: the bytes a save may still take. Until the first one, saves are not refused.
  void NoteRoom(std::uint64_t bytes) { room_ = static_cast<double>(bytes); }

  // Wraps setItem in the frame's Storage.prototype; everything else stays the engine's. The
  // guard outlives every frame.
  void Install(JSCContext* context);

 private:
  static double Room(gpointer self);

  double room_ = INFINITY;
};

}  // namespace arbora
