// The engine writes localStorage to disk later, in another process, and drops what it cannot
// write without a word. So the host watches the data folder itself and tells every web process
// how many bytes a save may still take, where a save that would be lost is refused in the page;
// with it goes a descriptor of the folder, so that each save also asks the disk itself.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <string>

#include "arbora/gtk/gobject_ptr.h"

namespace arbora {

// Checks the folder when it changes and once a second, off the main thread, and sends the room
// to the web processes when it changed and to each new one. Main thread only.
class StorageWatch {
 public:
  // `folder` is the app's data folder, which must stay writable; `engineFolder`, in it, is where
  // the engine keeps its data.
  StorageWatch(WebKitWebContext* context, std::string folder, std::string engineFolder);
  ~StorageWatch();
  StorageWatch(const StorageWatch&) = delete;
  StorageWatch& operator=(const StorageWatch&) = delete;

 private:
  static gboolean OnTick(gpointer self);
  static void OnFolderChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self);
  static void OnNewWebProcess(WebKitWebContext*, gpointer self);
  static void OnChecked(GObject*, GAsyncResult* result, gpointer self);
  void Check();
  void Answered(std::uint64_t check, std::uint64_t room);

  WebKitWebContext* context_;
  std::string folder_;
  std::string engineFolder_;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GUnixFDList> folderDescriptor_;
  GObjectPtr<GFileMonitor> monitor_;
  std::optional<SignalConnection> changed_;
  std::optional<SignalConnection> newProcess_;
  guint tick_ = 0;
  bool checking_ = false;
  bool checkAgain_ = false;
  // Checks started so far; a web process that started is told the answer of the next one, which
  // comes after its extension was loaded.
  std::uint64_t checks_ = 0;
  std::optional<std::uint64_t> announceFrom_;
  std::optional<std::uint64_t> sent_;
};

}  // namespace arbora
