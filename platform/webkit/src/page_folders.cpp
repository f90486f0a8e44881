#include "page_folders.h"

#include <memory>
#include <string_view>
#include <utility>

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

// An answer on its way from the worker to the UI thread.
struct PendingAnswer {
  GObjectPtr<WebKitUserMessage> message;
  std::string text;
  std::string data;
};

void SendAnswer(PendingAnswer& answer) {
  auto* bytes = new std::string(std::move(answer.data));
  GVariant* data = g_variant_new_from_data(
      G_VARIANT_TYPE_BYTESTRING, bytes->data(), bytes->size(), TRUE,
      [](gpointer owned) { delete static_cast<std::string*>(owned); }, bytes);
  webkit_user_message_send_reply(
      answer.message.get(),
      webkit_user_message_new(page_channel::kFolderRequest,
                              g_variant_new("(s@ay)", answer.text.c_str(), data)));
}

FolderReply ReplyTo(WebKitUserMessage* message) {
  auto shared =
      std::make_shared<GObjectPtr<WebKitUserMessage>>(GObjectPtr<WebKitUserMessage>::Ref(message));
  return [shared](std::string text, std::string data) {
    auto answer = std::make_shared<PendingAnswer>(PendingAnswer{
        GObjectPtr<WebKitUserMessage>::Ref(shared->get()), std::move(text), std::move(data)});
    PostToMainLoop([answer] { SendAnswer(*answer); });
  };
}

}  // namespace

void PageFolderChannel::Post(const std::string& json, const std::vector<std::string>& folders) {
  GVariantBuilder names;
  g_variant_builder_init(&names, G_VARIANT_TYPE("ams"));
  for (const std::string& path : folders) {
    const std::string name = LastName(path);
    g_variant_builder_add(&names, "ms", path.empty() ? nullptr : name.c_str());
  }
  WebKitUserMessage* message = webkit_user_message_new(
      page_channel::kPostJsonWithHandles, g_variant_new("(sams)", json.c_str(), &names));
  webkit_web_view_send_message_to_page(view_.get(), message, nullptr, nullptr, nullptr);
}

bool PageFolderChannel::OnUserMessage(WebKitUserMessage* message) {
  if (std::string_view(webkit_user_message_get_name(message)) != page_channel::kFolderRequest) {
    return false;
  }
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!handler_ || parameters == nullptr ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sbsay)"))) {
    return true;
  }
  const gchar* uri = nullptr;
  gboolean mainFrame = FALSE;
  const gchar* text = nullptr;
  GVariant* bytes = nullptr;
  g_variant_get(parameters, "(&sb&s@ay)", &uri, &mainFrame, &text, &bytes);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &size, 1));
  PageFolderRequest request{uri, mainFrame != FALSE, text,
                            data == nullptr ? std::string() : std::string(data, size)};
  g_variant_unref(bytes);
  try {
    handler_(std::move(request), ReplyTo(message));
  } catch (...) {
    // The page's request stays unanswered, as any request the host cannot take.
  }
  return true;
}

}  // namespace arbora
