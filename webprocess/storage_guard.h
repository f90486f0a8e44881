// localStorage saves that cannot reach the disk. The engine keeps a value in memory and writes it
// to disk later, in another process, dropping what it cannot write without a word; so in
// documents of the app origin Storage.prototype.setItem on localStorage throws the
// QuotaExceededError of a full store when the host says the data folder has no room for it.
#pragma once

#include <glib.h>
#include <jsc/jsc.h>

namespace arbora {

// The host's "(t)": the bytes a save may still take. Until the first one, saves are not refused.
void NoteStorageRoom(GVariant* parameters);

// Wraps setItem in the frame's Storage.prototype; everything else stays the engine's.
void InstallStorageGuard(JSCContext* context);

}  // namespace arbora
