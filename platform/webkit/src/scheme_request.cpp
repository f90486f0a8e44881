#include "scheme_request.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "arbora/gtk/gobject_ptr.h"
#include "guarded.h"

namespace arbora {
namespace {

struct Body {
  GObjectPtr<GInputStream> stream;
  gint64 length = -1;
};

void ReleaseOwner(gpointer owner) { delete static_cast<std::shared_ptr<const void>*>(owner); }

Body MakeBody(const ResponseBody& body) {
  if (const auto* bytes = std::get_if<BytesBody>(&body)) {
    // The bytes stay where they are (often the bundle's mapping); the stream keeps their owner.
    const GOwned<GBytes, g_bytes_unref> view(g_bytes_new_with_free_func(
        bytes->data, bytes->size, ReleaseOwner, new std::shared_ptr<const void>(bytes->owner)));
    return {GObjectPtr<GInputStream>::Adopt(g_memory_input_stream_new_from_bytes(view.get())),
            static_cast<gint64>(bytes->size)};
  }
  if (const auto* file = std::get_if<FileBody>(&body)) {
    GObjectPtr<GFile> handle = GObjectPtr<GFile>::Adopt(g_file_new_for_path(file->path.c_str()));
    GFileInputStream* stream = g_file_read(handle.get(), nullptr, nullptr);
    if (stream == nullptr) return {};
    Body result{GObjectPtr<GInputStream>::Adopt(G_INPUT_STREAM(stream)), -1};
    const GObjectPtr<GFileInfo> info = GObjectPtr<GFileInfo>::Adopt(
        g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr));
    if (info) result.length = g_file_info_get_size(info.get());
    return result;
  }
  return {GObjectPtr<GInputStream>::Adopt(g_memory_input_stream_new()), 0};
}

void FinishWithError(WebKitURISchemeRequest* request, const char* message) {
  const GOwned<GError, g_error_free> error(
      g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

}  // namespace

std::string SchemeRequest::Uri() const {
  const gchar* uri = webkit_uri_scheme_request_get_uri(request_);
  return uri == nullptr ? std::string() : std::string(uri);
}

std::optional<std::string> SchemeRequest::Header(std::string_view name) const {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request_);
  if (headers == nullptr) return std::nullopt;
  const char* value = soup_message_headers_get_one(headers, std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void SchemeRequest::Finish() {
  if (!response_) {
    FinishWithError(request_, "No response");
    return;
  }
  Body body = MakeBody(response_->body);
  if (!body.stream) {
    FinishWithError(request_, "The file cannot be read");
    return;
  }
  GObjectPtr<WebKitURISchemeResponse> response = GObjectPtr<WebKitURISchemeResponse>::Adopt(
      webkit_uri_scheme_response_new(body.stream.get(), body.length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(response_->status),
                                        response_->reason.c_str());
  // The response takes over the headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const HeaderField& field : response_->Headers()) {
    soup_message_headers_append(headers, field.name.c_str(), field.value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  if (response_->contentType) {
    webkit_uri_scheme_response_set_content_type(response.get(), response_->contentType->c_str());
  }
  webkit_uri_scheme_request_finish_with_response(request_, response.get());
}

void FinishUnhandled(WebKitURISchemeRequest* request) { FinishWithError(request, "Not found"); }

void AnswerSchemeRequest(WebKitURISchemeRequest* request, const ServedUris& served,
                         const std::function<void(WebResourceRequest&)>& handler) {
  SchemeRequest wrapped(request);
  if (!served.Contains(wrapped.Uri()) || !handler) {
    FinishUnhandled(request);
    return;
  }
  Guarded("app scheme request", handler, wrapped);
  wrapped.Finish();
}

}  // namespace arbora
