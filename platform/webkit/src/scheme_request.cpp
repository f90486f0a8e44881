/*
 * Answers requests for the app's own URIs while keeping handler and disk work off the UI thread.
 * AnswerSchemeRequest copies what the handler needs from WebKit's request and posts a
 * PendingAnswer to a worker. There Prepare runs the handler and opens the body; back on the UI
 * thread, Finish builds the response and completes the request. The PendingAnswer is handed from
 * thread to thread by its one reference, so its fields need no lock.
 */
#include "scheme_request.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "arbora/gtk/gobject_ptr.h"
#include "guarded.h"
#include "threaded_bytes_stream.h"

namespace arbora {
namespace {

// A null stream means the body could not be opened; a length of -1 tells WebKit that the size is
// unknown.
struct Body {
  GObjectPtr<GInputStream> stream;
  gint64 length = -1;
};

// GLib carries only a plain pointer, so the owner travels as a shared_ptr on the heap; deleting it
// drops that one reference when the GBytes is freed.
void ReleaseOwner(gpointer owner) { delete static_cast<std::shared_ptr<const void>*>(owner); }

// Opens the body; runs on a worker, as opening a file may wait on the disk.
Body MakeBody(const ResponseBody& body) {
  if (const auto* bytes = std::get_if<BytesBody>(&body)) {
    // The bytes stay where they are (often the bundle's mapping); the stream keeps their owner.
    const GOwned<GBytes, g_bytes_unref> view(g_bytes_new_with_free_func(
        bytes->data, bytes->size, ReleaseOwner, new std::shared_ptr<const void>(bytes->owner)));
    return {GObjectPtr<GInputStream>::Adopt(NewThreadedBytesStream(view.get())),
            static_cast<gint64>(bytes->size)};
  }
  if (const auto* file = std::get_if<FileBody>(&body)) {
    GObjectPtr<GFile> handle = GObjectPtr<GFile>::Adopt(g_file_new_for_path(file->path.c_str()));
    GFileInputStream* stream = g_file_read(handle.get(), nullptr, nullptr);
    // The null stream makes Finish report an error instead of serving a missing file as an empty
    // one.
    if (stream == nullptr) return {};
    Body result{GObjectPtr<GInputStream>::Adopt(G_INPUT_STREAM(stream)), -1};
    const GObjectPtr<GFileInfo> info = GObjectPtr<GFileInfo>::Adopt(
        g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr));
    // If the size query fails, the file is still served, with its length left unknown.
    if (info) result.length = g_file_info_get_size(info.get());
    return result;
  }
  // An empty body still needs a stream, since Finish takes a null one for a file it cannot read.
  return {GObjectPtr<GInputStream>::Adopt(g_memory_input_stream_new()), 0};
}

void FinishWithError(WebKitURISchemeRequest* request, const char* message) {
  const GOwned<GError, g_error_free> error(
      g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// The URI and headers, read on the UI thread (WebKit's request is not to be touched elsewhere),
// and the handler's response.
class CapturedRequest final : public WebResourceRequest {
 public:
  explicit CapturedRequest(WebKitURISchemeRequest* request)
      : headers_(soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST)) {
    if (const gchar* uri = webkit_uri_scheme_request_get_uri(request)) uri_ = uri;
    // Without a method from WebKit, the "GET" set at the member's declaration stands.
    if (const gchar* method = webkit_uri_scheme_request_get_http_method(request)) method_ = method;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (headers == nullptr) return;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value) != FALSE) {
      // Appending instead of replacing keeps every value of a repeated header.
      soup_message_headers_append(headers_.get(), name, value);
    }
  }

  std::string Uri() const override { return uri_; }
  std::string Method() const override { return method_; }
  std::optional<std::string> Header(std::string_view name) const override {
    // A string_view need not end in a null character, which libsoup's C string requires, hence the
    // copy.
    const char* value = soup_message_headers_get_one(headers_.get(), std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
  void SetResponse(ContentResponse response) override { response_ = std::move(response); }
  const std::optional<ContentResponse>& Response() const { return response_; }

 private:
  std::string uri_;
  std::string method_ = "GET";
  GOwned<SoupMessageHeaders, soup_message_headers_unref> headers_;
  std::optional<ContentResponse> response_;
};

// One request from the UI thread to a worker and back. Whoever drops it unfinished (the workers
// going with it still queued) finishes it with an error; that happens on the UI thread.
class PendingAnswer {
 public:
  // Must run on the UI thread, as capturing reads WebKit's request. The reference taken here keeps
  // the request alive until the answer is destroyed.
  PendingAnswer(WebKitURISchemeRequest* request, std::function<void(WebResourceRequest&)> handler)
      : request_(GObjectPtr<WebKitURISchemeRequest>::Ref(request)),
        captured_(request),
        handler_(std::move(handler)) {}
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;
  ~PendingAnswer() {
    if (!finished_) FinishWithError(request_.get(), "The request was dropped");
  }

  // On a worker.
  void Prepare() {
    // If the handler throws before it sets a response, Guarded reports it, no body is opened and
    // Finish answers with "No response".
    Guarded("app scheme request", handler_, captured_);
    if (captured_.Response()) body_ = MakeBody(captured_.Response()->body);
  }

  // On the UI thread.
  void Finish() {
    // Set before the early returns below, so that the destructor does not finish a request a
    // second time after an error.
    finished_ = true;
    const std::optional<ContentResponse>& answer = captured_.Response();
    if (!answer) {
      FinishWithError(request_.get(), "No response");
      return;
    }
    if (!body_.stream) {
      FinishWithError(request_.get(), "The file cannot be read");
      return;
    }
    GObjectPtr<WebKitURISchemeResponse> response = GObjectPtr<WebKitURISchemeResponse>::Adopt(
        webkit_uri_scheme_response_new(body_.stream.get(), body_.length));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer->status),
                                          answer->reason.c_str());
    // The response takes over the headers.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const HeaderField& field : answer->Headers()) {
      soup_message_headers_append(headers, field.name.c_str(), field.value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    if (answer->contentType) {
      webkit_uri_scheme_response_set_content_type(response.get(), answer->contentType->c_str());
    }
    webkit_uri_scheme_request_finish_with_response(request_.get(), response.get());
  }

 private:
  GObjectPtr<WebKitURISchemeRequest> request_;
  CapturedRequest captured_;
  std::function<void(WebResourceRequest&)> handler_;
  Body body_;
  bool finished_ = false;
};

using SharedAnswer = std::shared_ptr<PendingAnswer>;

gboolean FinishOnUiThread(gpointer data) {
  (*static_cast<SharedAnswer*>(data))->Finish();
  return G_SOURCE_REMOVE;
}

// GLib calls this after FinishOnUiThread, or alone if the source is destroyed before it ran; in
// that case dropping the last reference makes the destructor answer with an error.
void ReleaseAnswer(gpointer data) { delete static_cast<SharedAnswer*>(data); }

}  // namespace

void FinishUnhandled(WebKitURISchemeRequest* request) { FinishWithError(request, "Not found"); }

void AnswerSchemeRequest(WebKitURISchemeRequest* request, const ServedUris& served,
                         const std::function<void(WebResourceRequest&)>& handler,
                         SchemeWorkers& workers) {
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  // Refused at once, without a worker: no URI, one the app does not serve, or no handler to ask.
  if (uri == nullptr || !served.Contains(uri) || !handler) {
    FinishUnhandled(request);
    return;
  }
  // The handler is copied into the answer, so the worker does not depend on the caller's reference
  // to it.
  auto answer = std::make_shared<PendingAnswer>(request, handler);
  // The worker hands its only reference on: WebKit's request must be released on the UI thread.
  workers.Post([answer = std::move(answer)]() mutable {
    answer->Prepare();
    // The null context is the default one, which the UI thread must own at this point:
    // g_main_context_invoke_full calls the function directly in a thread that can acquire the
    // context, and queues it otherwise.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, FinishOnUiThread,
                               new SharedAnswer(std::move(answer)), ReleaseAnswer);
  });
}

}  // namespace arbora
