#include "folder_requests.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "arbora/gtk/gobject_ptr.h"
#include "arbora/webkit/page_channel.h"
#include "folder_handles.js.h"
#include "frame_target.h"
#include "page_script.h"

namespace arbora {
namespace {

constexpr const char* kNoAnswer =
    R"({"error":{"message":"The host did not answer.","name":"InvalidStateError"}})";

// A file the host opened and handed over: the web process reads or writes its bytes itself, so
// they never cross to the host. Closed by close(), or when the page's functions over it are
// collected.
class HandedFile {
 public:
  explicit HandedFile(int fd) : fd_(fd) {}
  HandedFile(const HandedFile&) = delete;
  HandedFile& operator=(const HandedFile&) = delete;
  ~HandedFile() { Close(); }

  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

using SharedHandedFile = std::shared_ptr<HandedFile>;

void FreeHandedFile(gpointer data) { delete static_cast<SharedHandedFile*>(data); }

// The name of the exception the page raises for a failed read or write, as the host names it.
const char* ExceptionFor(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return "QuotaExceededError";
    case EACCES:
    case EPERM:
    case EROFS:
      return "NotAllowedError";
    default:
      return "InvalidStateError";
  }
}

// The memory of `scratch`, a Uint8Array no page script can reach (reading its memory here pins
// it, and a pinned buffer could not be transferred), cut to `count` bytes; null when it is not
// such an array or the count does not fit.
std::byte* ScratchBytes(JSCValue* scratch, double count) {
  if (scratch == nullptr || !jsc_value_is_typed_array(scratch) || !(count >= 0)) return nullptr;
  gsize length = 0;
  void* data = jsc_value_typed_array_get_data(scratch, &length);
  return count <= static_cast<double>(length) ? static_cast<std::byte*>(data) : nullptr;
}

// Bytes moved, or the name of the exception when the system refused.
JSCValue* Outcome(JSCContext* context, ssize_t moved) {
  return moved >= 0 ? jsc_value_new_number(context, static_cast<double>(moved))
                    : jsc_value_new_string(context, ExceptionFor(errno));
}

// read(scratch, offset, count): up to `count` bytes of the file from `offset` into the start of
// `scratch`; fewer only at the end of the file.
JSCValue* ReadFile(JSCValue* scratch, double offset, double count, gpointer data) {
  const HandedFile& file = **static_cast<SharedHandedFile*>(data);
  JSCContext* context = jsc_context_get_current();
  std::byte* bytes = ScratchBytes(scratch, count);
  if (bytes == nullptr || !(offset >= 0)) {
    errno = EINVAL;
    return Outcome(context, -1);
  }
  const auto wanted = static_cast<std::size_t>(count);
  std::size_t filled = 0;
  while (filled < wanted) {
    const ssize_t got = ::pread(file.Get(), bytes + filled, wanted - filled,
                                static_cast<off_t>(offset) + static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Outcome(context, -1);
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return Outcome(context, static_cast<ssize_t>(filled));
}

// write(scratch, offset, count): the first `count` bytes of `scratch` at `offset`; writing past
// the end fills the gap with zeros.
JSCValue* WriteFile(JSCValue* scratch, double offset, double count, gpointer data) {
  const HandedFile& file = **static_cast<SharedHandedFile*>(data);
  JSCContext* context = jsc_context_get_current();
  const std::byte* bytes = ScratchBytes(scratch, count);
  if (bytes == nullptr || !(offset >= 0)) {
    errno = EINVAL;
    return Outcome(context, -1);
  }
  const auto wanted = static_cast<std::size_t>(count);
  std::size_t done = 0;
  while (done < wanted) {
    const ssize_t put = ::pwrite(file.Get(), bytes + done, wanted - done,
                                 static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return Outcome(context, -1);
    done += static_cast<std::size_t>(put);
  }
  return Outcome(context, static_cast<ssize_t>(done));
}

void CloseFile(gpointer data) { (*static_cast<SharedHandedFile*>(data))->Close(); }

// {read, write, close} over the one descriptor the answer carries, or null without one.
JsValue FileOf(JSCContext* context, WebKitUserMessage* reply) {
  GUnixFDList* list = webkit_user_message_get_fd_list(reply);
  const int fd = list != nullptr && g_unix_fd_list_get_length(list) == 1
                     ? g_unix_fd_list_get(list, 0, nullptr)
                     : -1;
  if (fd < 0) return JsValue::Adopt(jsc_value_new_null(context));
  const auto file = std::make_shared<HandedFile>(fd);
  auto object = JsValue::Adopt(jsc_value_new_object(context, nullptr, nullptr));
  const auto ref = [&file] { return new SharedHandedFile(file); };
  SetOwnedProperty(
      object.get(), "read",
      jsc_value_new_function(context, "read", G_CALLBACK(ReadFile), ref(), FreeHandedFile,
                             JSC_TYPE_VALUE, 3, JSC_TYPE_VALUE, G_TYPE_DOUBLE, G_TYPE_DOUBLE));
  SetOwnedProperty(
      object.get(), "write",
      jsc_value_new_function(context, "write", G_CALLBACK(WriteFile), ref(), FreeHandedFile,
                             JSC_TYPE_VALUE, 3, JSC_TYPE_VALUE, G_TYPE_DOUBLE, G_TYPE_DOUBLE));
  SetOwnedProperty(object.get(), "close",
                   jsc_value_new_function(context, "close", G_CALLBACK(CloseFile), ref(),
                                          FreeHandedFile, G_TYPE_NONE, 0));
  return object;
}

void Answer(JSCValue* callback, const char* text, WebKitUserMessage* reply) {
  JSCContext* context = jsc_value_get_context(callback);
  const JsValue file =
      reply != nullptr ? FileOf(context, reply) : JsValue::Adopt(jsc_value_new_null(context));
  CallPageFunction(callback, G_TYPE_STRING, text, JSC_TYPE_VALUE, file.get());
}

void OnAnswer(GObject* source, GAsyncResult* result, gpointer data) {
  const auto callback = JsValue::Adopt(static_cast<JSCValue*>(data));
  const auto reply = GObjectPtr<WebKitUserMessage>::Adopt(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr));
  const auto answer =
      reply ? page_channel::FolderAnswer::Decode(webkit_user_message_get_parameters(reply.get()))
            : std::nullopt;
  if (answer) {
    Answer(callback.get(), answer->answer.c_str(), reply.get());
  } else {
    Answer(callback.get(), kNoAnswer, nullptr);
  }
}

void Request(JSCValue* text, JSCValue* callback, gpointer data) {
  const LiveFrame live(data);
  if (!live || !jsc_value_is_string(text) || !jsc_value_is_function(callback)) return;
  const GCharPtr request(jsc_value_to_string(text));
  const page_channel::FolderRequest asked{
      live.Uri(), webkit_frame_is_main_frame(live.Frame()) != FALSE, request.get()};
  WebKitUserMessage* message =
      webkit_user_message_new(page_channel::FolderRequest::kName, asked.Encode());
  webkit_web_page_send_message_to_view(live.Page(), message, nullptr, OnAnswer,
                                       g_object_ref(callback));
}

// request(text, callback(answerText, file or null)).
JSCValue* NewFolderRequestFunction(JSCContext* context, WebKitWebPage* page, WebKitFrame* frame) {
  return jsc_value_new_function(context, "request", G_CALLBACK(Request),
                                NewFrameTarget(page, frame), FreeFrameTarget, G_TYPE_NONE, 2,
                                JSC_TYPE_VALUE, JSC_TYPE_VALUE);
}

}  // namespace

JsValue NewRootHandleMaker(JSCContext* context, WebKitWebPage* page, WebKitFrame* frame) {
  const auto request = JsValue::Adopt(NewFolderRequestFunction(context, page, frame));
  return RunPageScript(context, kFolderHandlesScript, JSC_TYPE_VALUE, request.get());
}

}  // namespace arbora
