#include "storage_watch.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <utility>

#include "arbora/webkit/page_channel.h"

namespace arbora {
namespace {

// Changes of the room smaller than this are not worth a message.
constexpr std::uint64_t kStep = 64 * 1024;
constexpr guint kTickSeconds = 1;

bool Writable(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

// The bytes a save may still take: none when the folder or the engine's folder in it (which the
// engine makes when it first writes) takes no writes, what the disk has beyond the reserve
// otherwise.
std::uint64_t RoomIn(const std::string& folder, const std::string& engine) {
  if (!Writable(folder)) return 0;
  const bool engineMade = Writable(engine);
  if (!engineMade && errno != ENOENT) return 0;
  // The engine's folder may lie on a disk of its own; a disk that cannot say is no reason to
  // refuse a save.
  struct statvfs disk {};
  if (::statvfs((engineMade ? engine : folder).c_str(), &disk) != 0) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  const std::uint64_t free = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
  constexpr std::uint64_t kKeptFree = page_channel::StorageRoom::kKeptFree;
  return free > kKeptFree ? free - kKeptFree : 0;
}

struct CheckRequest {
  std::string folder;
  std::string engineFolder;
  std::uint64_t number;
};
struct CheckAnswer {
  std::uint64_t number;
  std::uint64_t room;
};

void FreeRequest(gpointer request) { delete static_cast<CheckRequest*>(request); }
void FreeAnswer(gpointer answer) { delete static_cast<CheckAnswer*>(answer); }

void CheckInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  const auto& request = *static_cast<CheckRequest*>(data);
  g_task_return_pointer(
      task, new CheckAnswer{request.number, RoomIn(request.folder, request.engineFolder)},
      FreeAnswer);
}

}  // namespace

StorageWatch::StorageWatch(WebKitWebContext* context, std::string folder, std::string engineFolder)
    : context_(context),
      folder_(std::move(folder)),
      engineFolder_(std::move(engineFolder)),
      cancellable_(GObjectPtr<GCancellable>::Adopt(g_cancellable_new())),
      folderDescriptor_(GObjectPtr<GUnixFDList>::Adopt(g_unix_fd_list_new())) {
  if (const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    g_unix_fd_list_append(folderDescriptor_.get(), fd, nullptr);
    ::close(fd);
  }
  const auto file = GObjectPtr<GFile>::Adopt(g_file_new_for_path(folder_.c_str()));
  // Without a monitor the tick still sees every change, a second later.
  monitor_ = GObjectPtr<GFileMonitor>::Adopt(
      g_file_monitor_directory(file.get(), G_FILE_MONITOR_NONE, nullptr, nullptr));
  if (monitor_) {
    changed_.emplace(monitor_.get(), g_signal_connect(monitor_.get(), "changed",
                                                      G_CALLBACK(OnFolderChanged), this));
  }
  newProcess_.emplace(context_, g_signal_connect(context_, "initialize-web-extensions",
                                                 G_CALLBACK(OnNewWebProcess), this));
  tick_ = g_timeout_add_seconds(kTickSeconds, OnTick, this);
  Check();
}

StorageWatch::~StorageWatch() {
  g_source_remove(tick_);
  // A check still running finds its answer cancelled and leaves this object alone.
  g_cancellable_cancel(cancellable_.get());
}

gboolean StorageWatch::OnTick(gpointer self) {
  static_cast<StorageWatch*>(self)->Check();
  return G_SOURCE_CONTINUE;
}

void StorageWatch::OnFolderChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent,
                                   gpointer self) {
  static_cast<StorageWatch*>(self)->Check();
}

// The signal comes before the process is asked to load its extension; a message sent now could
// come before the extension, one sent later comes after it.
void StorageWatch::OnNewWebProcess(WebKitWebContext*, gpointer self) {
  auto& watch = *static_cast<StorageWatch*>(self);
  watch.announceFrom_ = watch.checks_ + 1;
  watch.Check();
}

void StorageWatch::Check() {
  if (checking_) {
    checkAgain_ = true;
    return;
  }
  checking_ = true;
  checkAgain_ = false;
  const auto task =
      GObjectPtr<GTask>::Adopt(g_task_new(nullptr, cancellable_.get(), OnChecked, this));
  g_task_set_task_data(task.get(), new CheckRequest{folder_, engineFolder_, ++checks_},
                       FreeRequest);
  g_task_run_in_thread(task.get(), CheckInThread);
}

void StorageWatch::OnChecked(GObject*, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  const std::unique_ptr<CheckAnswer> answer(
      static_cast<CheckAnswer*>(g_task_propagate_pointer(G_TASK(result), &error)));
  if (!answer) {
    g_clear_error(&error);
    return;
  }
  auto& watch = *static_cast<StorageWatch*>(self);
  watch.checking_ = false;
  watch.Answered(answer->number, answer->room);
  if (watch.checkAgain_) watch.Check();
}

void StorageWatch::Answered(std::uint64_t check, std::uint64_t room) {
  const bool announce = announceFrom_ && check >= *announceFrom_;
  const bool changed = !sent_ || *sent_ / kStep != room / kStep || (*sent_ == 0) != (room == 0);
  if (!announce && !changed) return;
  if (announce) announceFrom_.reset();
  sent_ = room;
  webkit_web_context_send_message_to_all_extensions(
      context_, webkit_user_message_new_with_fd_list(page_channel::StorageRoom::kName,
                                                     page_channel::StorageRoom{room}.Encode(),
                                                     folderDescriptor_.get()));
}

}  // namespace arbora
