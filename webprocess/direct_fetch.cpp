#include "direct_fetch.h"

#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "arbora/common/debug_log.h"
#include "arbora/content/content_server.h"
#include "arbora/gtk/gobject_ptr.h"
#include "direct_fetch_script.h"
#include "direct_xhr.h"
#include "response_bytes.h"

namespace arbora {
namespace {

using JsValue = GObjectPtr<JSCValue>;
using SharedBytes = std::shared_ptr<const ResponseBytes>;

void FreeBytes(gpointer data) { delete static_cast<SharedBytes*>(data); }

gpointer NewBytesRef(const SharedBytes& bytes) { return new SharedBytes(bytes); }

// A Uint8Array of the page's own, filled from the body; null when the bytes cannot be had.
JSCValue* CopyOut(JSCContext* context, const ResponseBytes& bytes, std::uint64_t offset,
                  std::size_t count) {
  auto array = JsValue::Adopt(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, count));
  if (!array) return jsc_value_new_null(context);
  gsize length = 0;
  auto* target = static_cast<std::byte*>(jsc_value_typed_array_get_data(array.get(), &length));
  const std::optional<std::size_t> copied =
      count == 0 ? std::optional<std::size_t>(0)
                 : bytes.CopyTo(offset, std::span<std::byte>(target, length));
  if (!copied) return jsc_value_new_null(context);
  if (*copied == count) return g_object_ref(array.get());
  // A folder file that shrank since it was answered ends early.
  JSCValue* shorter = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, *copied);
  if (shorter == nullptr) return jsc_value_new_null(context);
  if (*copied > 0) std::memcpy(jsc_value_typed_array_get_data(shorter, &length), target, *copied);
  return shorter;
}

// read(offset, count): the next piece of a streamed body.
JSCValue* Read(double offset, double count, gpointer data) {
  const ResponseBytes& bytes = **static_cast<SharedBytes*>(data);
  JSCContext* context = jsc_context_get_current();
  if (!(offset >= 0) || !(count >= 0)) return jsc_value_new_null(context);
  const auto first = static_cast<std::uint64_t>(offset);
  const std::uint64_t left = first < bytes.Size() ? bytes.Size() - first : 0;
  const auto wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(left, static_cast<std::uint64_t>(count)));
  return CopyOut(context, bytes, first, wanted);
}

// whole(): the entire body in one Uint8Array, for a page that asks for all of it at once.
JSCValue* Whole(gpointer data) {
  const ResponseBytes& bytes = **static_cast<SharedBytes*>(data);
  return CopyOut(jsc_context_get_current(), bytes, 0, static_cast<std::size_t>(bytes.Size()));
}

// Takes over `value`.
void SetProperty(JSCValue* object, const char* name, JSCValue* value) {
  const auto owned = JsValue::Adopt(value);
  jsc_value_object_set_property(object, name, owned.get());
}

// [[name, value], ...], as the Response constructor takes them.
JSCValue* HeaderPairs(JSCContext* context, const ContentResponse& response) {
  JSCValue* pairs = jsc_value_new_array(context, G_TYPE_NONE);
  guint index = 0;
  for (const HeaderField& field : response.Headers()) {
    const auto pair =
        JsValue::Adopt(jsc_value_new_array(context, G_TYPE_STRING, field.name.c_str(),
                                           G_TYPE_STRING, field.value.c_str(), G_TYPE_NONE));
    jsc_value_object_set_property_at_index(pairs, index++, pair.get());
  }
  return pairs;
}

struct AnswerData {
  std::shared_ptr<const AppContent> content;
};

void FreeAnswerData(gpointer data) { delete static_cast<AnswerData*>(data); }

// answer(url, range or null): {status, statusText, headers, size, read, whole}, or null when the
// file is not found or its body cannot be opened (the engine then asks the scheme).
JSCValue* Answer(const char* url, JSCValue* range, gpointer data) {
  const AppContent& content = *static_cast<AnswerData*>(data)->content;
  JSCContext* context = jsc_context_get_current();
  std::optional<std::string> rangeValue;
  if (range != nullptr && jsc_value_is_string(range)) {
    const GCharPtr text(jsc_value_to_string(range));
    rangeValue = text.get();
  }
  const std::unique_ptr<ContentServer> server = content.NewServer();
  const ContentResponse response =
      server->Handle(url == nullptr ? std::string() : std::string(url),
                     [&rangeValue](std::string_view name) -> std::optional<std::string> {
                       return name == "Range" ? rangeValue : std::nullopt;
                     });
  // The web process sees www/ but not where a link in it leads; the scheme follows such links,
  // so a file not found here is the engine's to fetch.
  if (response.status == 404) return jsc_value_new_null(context);
  if (response.status >= 400) {
    DebugLog("request " + std::string(url == nullptr ? "" : url) + " answered " +
             std::to_string(response.status) + " " + response.reason + " (direct fetch)");
  }
  std::optional<ResponseBytes> opened = ResponseBytes::From(
      response.body, response.contentLength.value_or(0), content.MappedBundle());
  if (!opened) return jsc_value_new_null(context);
  const auto bytes = std::make_shared<const ResponseBytes>(std::move(*opened));

  JSCValue* answer = jsc_value_new_object(context, nullptr, nullptr);
  SetProperty(answer, "status", jsc_value_new_number(context, response.status));
  SetProperty(answer, "statusText", jsc_value_new_string(context, response.reason.c_str()));
  SetProperty(answer, "headers", HeaderPairs(context, response));
  SetProperty(answer, "size", jsc_value_new_number(context, static_cast<double>(bytes->Size())));
  SetProperty(answer, "read",
              jsc_value_new_function(context, "read", G_CALLBACK(Read), NewBytesRef(bytes),
                                     FreeBytes, JSC_TYPE_VALUE, 2, G_TYPE_DOUBLE, G_TYPE_DOUBLE));
  SetProperty(answer, "whole",
              jsc_value_new_function(context, "whole", G_CALLBACK(Whole), NewBytesRef(bytes),
                                     FreeBytes, JSC_TYPE_VALUE, 0));
  return answer;
}

}  // namespace

void InstallDirectFetch(JSCContext* context, std::shared_ptr<const AppContent> content) {
  const std::string origin = content->Origin();
  const auto answer = JsValue::Adopt(jsc_value_new_function(
      context, "answer", G_CALLBACK(Answer), new AnswerData{std::move(content)}, FreeAnswerData,
      JSC_TYPE_VALUE, 2, G_TYPE_STRING, JSC_TYPE_VALUE));
  const auto install = JsValue::Adopt(jsc_context_evaluate(context, kDirectFetchScript, -1));
  if (jsc_value_is_function(install.get())) {
    const auto result = JsValue::Adopt(jsc_value_function_call(
        install.get(), JSC_TYPE_VALUE, answer.get(), G_TYPE_STRING, origin.c_str(), G_TYPE_NONE));
  }
  jsc_context_clear_exception(context);
  InstallDirectXhr(context, answer.get(), origin);
}

}  // namespace arbora
