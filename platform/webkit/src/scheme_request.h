// One request of the app scheme, answered from the ContentResponse the handler sets.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>

#include "arbora/platform/web_resource.h"
#include "served_uris.h"

namespace arbora {

class SchemeRequest final : public WebResourceRequest {
 public:
  explicit SchemeRequest(WebKitURISchemeRequest* request) : request_(request) {}
  std::string Uri() const override;
  std::optional<std::string> Header(std::string_view name) const override;
  void SetResponse(ContentResponse response) override { response_ = std::move(response); }

  // Finishes the request with the response set, or with an error when none was.
  void Finish();

 private:
  WebKitURISchemeRequest* request_;
  std::optional<ContentResponse> response_;
};

// Finishes a request that no handler takes.
void FinishUnhandled(WebKitURISchemeRequest* request);

// Hands a request under a served prefix to the handler and finishes it with its answer; any
// other request is finished unhandled.
void AnswerSchemeRequest(WebKitURISchemeRequest* request, const ServedUris& served,
                         const std::function<void(WebResourceRequest&)>& handler);

}  // namespace arbora
