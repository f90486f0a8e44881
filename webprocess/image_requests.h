// The engine's own image loads of app files (<img>, new Image(), CSS url()s, posters, preloads)
// answered inside the web process: each is sent on to WebKit's resource: loader, over the table
// of the bundle's images or a GResource made for it, so that its bytes neither pass the UI
// process nor come in the custom scheme's 8 KiB pieces. The page still sees the app URL: WebKit
// keeps the request's URL for the element, the memory cache, the canvas's tainting and resource
// timing, and an image never shows its response URL. Every other load, and any image this cannot
// answer exactly as the scheme would (not found, not a whole file, a type the resource: loader
// would name differently), goes to the scheme as before.
// Owner: the web process's state, for the life of the process. Thread: the page's thread.
#pragma once

#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "arbora/content/app_content.h"
#include "arbora/posix/posix_handles.h"
#include "bundle_image_table.h"
#include "image_types.h"

namespace arbora {

class ImageRequests {
 public:
  // `bundlePath` is the bundle `content` mapped, opened again here so that its entries can be
  // mapped one by one.
  ImageRequests(std::shared_ptr<const AppContent> content, const std::string& bundlePath);
  ImageRequests(const ImageRequests&) = delete;
  ImageRequests& operator=(const ImageRequests&) = delete;

  // Answers the image loads of `page`'s app documents from now on.
  void Watch(WebKitWebPage* page);

 private:
  static gboolean OnSendRequest(WebKitWebPage* page, WebKitURIRequest* request,
                                WebKitURIResponse* redirect, gpointer self);
  // The bundle's table is made once the first page is loaded.
  static void OnDocumentLoaded(WebKitWebPage* page, gpointer self);
  // The resource: URI the load of `uri` is answered under, or nullopt when it is the scheme's.
  std::optional<std::string> Answer(const std::string& uri);
  // The name's suffix for each content type the resource: loader gives back unchanged.
  const ImageSuffixes& Suffixes();

  std::shared_ptr<const AppContent> content_;
  std::unique_ptr<ContentServer> server_;
  UniqueFd bundle_;
  std::optional<ImageSuffixes> suffixes_;
  std::unique_ptr<BundleImageTable> bundleImages_;
  std::uint64_t made_ = 0;
};

}  // namespace arbora
