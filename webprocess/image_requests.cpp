#include "image_requests.h"

#include <fcntl.h>
#include <libsoup/soup.h>

#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "arbora/common/error_boundary.h"
#include "arbora/content/mime_types.h"
#include "image_types.h"
#include "resource_table.h"

namespace arbora {
namespace {

// The engine's own Accept for images (its middle names the codecs of the build); the page's
// fetch() and the engine's other loads send others.
constexpr std::string_view kImageAcceptStart = "image/webp,";
constexpr std::string_view kImageAcceptEnd = ",image/png,image/svg+xml,image/*;q=0.8,*/*;q=0.5";
// Long enough for a load the engine defers, or a page paused in the inspector, to find its table;
// the loader's own reference keeps the bytes after that.
constexpr guint kRegisteredSeconds = 30;
constexpr std::string_view kResourceFolder = "/arbora-images/";
// The page's own loads of the tables' names would find what the scheme never shows it.
constexpr std::string_view kOwnResources = "resource:///arbora-";

bool IsImageAccept(std::string_view accept) {
  return accept.size() >= kImageAcceptStart.size() + kImageAcceptEnd.size() &&
         accept.starts_with(kImageAcceptStart) && accept.ends_with(kImageAcceptEnd);
}

// The request's Accept: WebKit shows the headers of an http request only, so the URI is one for
// as long as they are read, then set back.
std::string AcceptOf(WebKitURIRequest* request, const std::string& uri) {
  webkit_uri_request_set_uri(request, "http://localhost/");
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* accept =
      headers != nullptr ? soup_message_headers_get_one(headers, "Accept") : nullptr;
  std::string value = accept != nullptr ? accept : "";
  webkit_uri_request_set_uri(request, uri.c_str());
  return value;
}

bool NamedAsImage(std::string_view uri) {
  uri = uri.substr(0, uri.find('#'));
  const auto isImage = [](std::string_view path) {
    return IsResourceImageType(MimeTypeForPath(path));
  };
  return isImage(uri) || isImage(uri.substr(0, uri.find('?')));
}

void DropTable(gpointer table) { delete static_cast<ResourceTable*>(table); }

// The table is unregistered when the timer ends.
void KeepRegistered(std::unique_ptr<ResourceTable> table) {
  g_timeout_add_seconds_full(
      G_PRIORITY_LOW, kRegisteredSeconds, [](gpointer) { return G_SOURCE_REMOVE; }, table.release(),
      DropTable);
}

}  // namespace

ImageRequests::ImageRequests(std::shared_ptr<const AppContent> content,
                             const std::string& bundlePath)
    : content_(std::move(content)), server_(content_->NewServer()) {
  if (content_->MappedBundle().empty()) return;
  bundle_ = OpenMappedBundle(bundlePath, *content_);
  if (bundle_.valid()) bundleImages_ = std::make_unique<BundleImageTable>(content_, bundlePath);
}

// Asked on the first image, as GLib reads its content types' data on the first guess: a page
// without images does not wait for it.
const ImageSuffixes& ImageRequests::Suffixes() {
  if (!suffixes_) suffixes_ = ResourceImageSuffixes();
  return *suffixes_;
}

void ImageRequests::Watch(WebKitWebPage* page) {
  g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), this);
  if (bundleImages_) g_signal_connect(page, "document-loaded", G_CALLBACK(OnDocumentLoaded), this);
}

void ImageRequests::OnDocumentLoaded(WebKitWebPage*, gpointer self) {
  GuardEdge("image table", [&] { static_cast<ImageRequests*>(self)->bundleImages_->Start(); });
}

gboolean ImageRequests::OnSendRequest(WebKitWebPage* page, WebKitURIRequest* request,
                                      WebKitURIResponse* redirect, gpointer self) {
  gboolean refused = FALSE;
  GuardEdge("image request", [&] {
    auto& images = *static_cast<ImageRequests*>(self);
    const std::string& origin = images.content_->Origin();
    const char* pageUri = webkit_web_page_get_uri(page);
    const char* method = webkit_uri_request_get_http_method(request);
    const std::string uri = webkit_uri_request_get_uri(request);
    if (uri.starts_with(kOwnResources)) {
      refused = TRUE;
      return;
    }
    if (redirect != nullptr || pageUri == nullptr ||
        !std::string_view(pageUri).starts_with(origin) || !uri.starts_with(origin) ||
        (method != nullptr && std::string_view(method) != "GET") || !NamedAsImage(uri) ||
        !IsImageAccept(AcceptOf(request, uri))) {
      return;
    }
    if (const std::optional<std::string> answered = images.Answer(uri)) {
      webkit_uri_request_set_uri(request, answered->c_str());
    }
  });
  return refused;
}

std::optional<std::string> ImageRequests::Answer(const std::string& uri) {
  const ContentResponse response = server_->Open(uri);
  if (response.status != 200 || !response.contentType || !response.contentLength) {
    return std::nullopt;
  }
  const auto& suffixes = Suffixes();
  const auto suffix = suffixes.find(*response.contentType);
  if (suffix == suffixes.end()) return std::nullopt;
  const std::string name =
      std::string(kResourceFolder) + std::to_string(++made_) + "/image." + suffix->second;
  std::unique_ptr<ResourceTable> table;
  if (const auto* file = std::get_if<FileBody>(&response.body)) {
    // Not blocking: a FIFO in the folder would hold up the page's thread until written.
    const UniqueFd fd(::open(file->path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.valid()) table = ResourceTable::MapFile(name, fd.get(), 0, *response.contentLength);
  } else if (const auto* bytes = std::get_if<BytesBody>(&response.body)) {
    const std::span<const std::byte> bundle = content_->MappedBundle();
    const bool inBundle = !bundle.empty() && bytes->data >= bundle.data() &&
                          bytes->data + bytes->size <= bundle.data() + bundle.size();
    if (inBundle && bundle_.valid()) {
      const auto offset = static_cast<std::uint64_t>(bytes->data - bundle.data());
      if (bundleImages_) {
        if (const auto path = bundleImages_->PathOf(offset, suffix->second)) {
          return "resource://" + *path;
        }
      }
      table = ResourceTable::MapFile(name, bundle_.get(), offset, bytes->size);
    }
    if (!table) table = ResourceTable::CopyBytes(name, {bytes->data, bytes->size});
  }
  if (!table) return std::nullopt;
  KeepRegistered(std::move(table));
  return "resource://" + name;
}

}  // namespace arbora
