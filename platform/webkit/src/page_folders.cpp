#include "page_folders.h"

#include <gio/gunixfdlist.h>

#include <memory>
#include <string_view>
#include <utility>

#include "arbora/common/error_boundary.h"
#include "arbora/gtk/gobject_ptr.h"
#include "arbora/gtk/main_loop_post.h"
#include "arbora/webkit/page_channel.h"

namespace arbora {
namespace {

std::string LastName(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto slash = path.rfind('/');
  return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

constexpr const char* kNotHandedOn =
    R"({"error":{"message":"The file could not be handed on.","name":"InvalidStateError"}})";

// An answer on its way from the worker to the UI thread.
struct PendingFolderAnswer {
  GObjectPtr<WebKitUserMessage> message;
  std::string text;
  std::shared_ptr<SharedFile> file;
};

// The file goes with the answer as a descriptor of the web process's own, which then reads or
// writes it directly; the host's copy closes once the answer is sent.
void SendAnswer(PendingFolderAnswer& answer) {
  const auto files = GObjectPtr<GUnixFDList>::Adopt(g_unix_fd_list_new());
  const bool handed =
      !answer.file || g_unix_fd_list_append(files.get(), answer.file->Descriptor(), nullptr) >= 0;
  const char* text = handed ? answer.text.c_str() : kNotHandedOn;
  webkit_user_message_send_reply(
      answer.message.get(),
      webkit_user_message_new_with_fd_list(page_channel::FolderAnswer::kName,
                                           page_channel::FolderAnswer{text}.Encode(), files.get()));
}

FolderReply ReplyTo(WebKitUserMessage* message) {
  auto shared =
      std::make_shared<GObjectPtr<WebKitUserMessage>>(GObjectPtr<WebKitUserMessage>::Ref(message));
  return [shared](std::string text, std::shared_ptr<SharedFile> file) {
    auto answer = std::make_shared<PendingFolderAnswer>(PendingFolderAnswer{
        GObjectPtr<WebKitUserMessage>::Ref(shared->get()), std::move(text), std::move(file)});
    PostToMainLoop([answer] { SendAnswer(*answer); });
  };
}

}  // namespace

void PageFolderChannel::Post(const std::string& json, const std::vector<std::string>& folders) {
  page_channel::PostJsonWithHandles posted{json, {}};
  for (const std::string& path : folders) {
    posted.folderNames.push_back(path.empty() ? std::nullopt
                                              : std::optional<std::string>(LastName(path)));
  }
  WebKitUserMessage* message =
      webkit_user_message_new(page_channel::PostJsonWithHandles::kName, posted.Encode());
  webkit_web_view_send_message_to_page(view_.get(), message, nullptr, nullptr, nullptr);
}

bool PageFolderChannel::OnUserMessage(WebKitUserMessage* message) {
  if (std::string_view(webkit_user_message_get_name(message)) !=
      page_channel::FolderRequest::kName) {
    return false;
  }
  auto asked = page_channel::FolderRequest::Decode(webkit_user_message_get_parameters(message));
  if (!handler_ || !asked) return true;
  PageFolderRequest request{std::move(asked->frameUri), asked->mainFrame,
                            std::move(asked->request)};
  // A request the handler fails stays unanswered, as any request the host cannot take.
  GuardEdge("directory handle request", [&] { handler_(std::move(request), ReplyTo(message)); });
  return true;
}

}  // namespace arbora
