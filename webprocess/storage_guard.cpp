/*
 * Gives page script a function that tells how many bytes a save may still take. Install binds it
 * to this guard and passes it to the guard script; each call takes the smaller of the host's last
 * figure and a fresh look at the disk.
 */
#include "storage_guard.h"

#include <sys/statvfs.h>

#include <algorithm>

#include "arbora/webkit/page_channel.h"
#include "page_script.h"
#include "storage_guard.js.h"

namespace arbora {

double StorageGuard::Room(gpointer self) {
  const auto& guard = *static_cast<const StorageGuard*>(self);
  return std::min(guard.room_, guard.DiskRoom());
}

double StorageGuard::DiskRoom() const {
  // Without a folder, count stays 0 and the answer is INFINITY, leaving the host's figure to
  // decide.
  gint count = 0;
  const gint* fds = folder_ ? g_unix_fd_list_peek_fds(folder_.get(), &count) : nullptr;
  struct statvfs disk {};
  // A disk that cannot say is no reason to refuse a save.
  if (count != 1 || ::fstatvfs(fds[0], &disk) != 0) return INFINITY;
  if ((disk.f_flag & ST_RDONLY) != 0) return 0;
  // In double, free space below the kept reserve goes negative and is raised to 0, where unsigned
  // arithmetic would wrap.
  const double free = static_cast<double>(disk.f_bavail) * static_cast<double>(disk.f_frsize);
  return std::max(0.0, free - static_cast<double>(page_channel::StorageRoom::kKeptFree));
}

void StorageGuard::Install(JSCContext* context) {
  const auto query = JsValue::Adopt(
      jsc_value_new_function(context, "room", G_CALLBACK(Room), this, nullptr, G_TYPE_DOUBLE, 0));
  RunPageScript(context, kStorageGuardScript, JSC_TYPE_VALUE, query.get());
}

}  // namespace arbora
