#include "direct_fetch.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "answer.js.h"
#include "arbora/common/debug_log.h"
#include "arbora/common/error_boundary.h"
#include "arbora/content/content_server.h"
#include "arbora/gtk/gobject_ptr.h"
#include "collection_hint.h"
#include "direct_fetch.js.h"
#include "direct_xhr.h"
#include "page_script.h"
#include "response_bytes.h"

namespace arbora {
namespace {

// What one answer's fill() reads, and the hint told of what it copies out.
struct FillData {
  std::shared_ptr<const ResponseBytes> bytes;
  CollectionHint& hint;
};

void FreeFillData(gpointer data) { delete static_cast<FillData*>(data); }

// fill(offset, count, scratch): copies `count` bytes of the body from `offset` into the start
// of `scratch`, a Uint8Array no page script can reach (reading its memory here pins it, and a
// pinned buffer could not be transferred); the number copied, fewer where the body ends, or -1
// when it cannot be read.
JSCValue* Fill(double offset, double count, JSCValue* scratch, gpointer data) {
  const FillData& fill = *static_cast<FillData*>(data);
  JSCContext* context = jsc_context_get_current();
  if (!(offset >= 0) || !(count >= 0) || scratch == nullptr || !jsc_value_is_typed_array(scratch)) {
    return jsc_value_new_number(context, -1);
  }
  gsize length = 0;
  auto* target = static_cast<std::byte*>(jsc_value_typed_array_get_data(scratch, &length));
  const auto wanted =
      static_cast<std::size_t>(std::min<double>(count, static_cast<double>(length)));
  const std::optional<std::size_t> copied =
      fill.bytes->CopyTo(static_cast<std::uint64_t>(offset), std::span<std::byte>(target, wanted));
  if (copied) fill.hint.NoteBytesHanded(*copied);
  return jsc_value_new_number(context, copied ? static_cast<double>(*copied) : -1);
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

class AnswerData {
 public:
  AnswerData(std::shared_ptr<const AppContent> content, WebKitWebPage* page, CollectionHint& hint)
      : content_(std::move(content)), hint_(hint) {
    g_weak_ref_init(&page_, page);
  }
  ~AnswerData() { g_weak_ref_clear(&page_); }
  AnswerData(const AnswerData&) = delete;
  AnswerData& operator=(const AnswerData&) = delete;

  const AppContent& Content() const { return *content_; }
  CollectionHint& Hint() const { return hint_; }
  void NoteAnswered() {
    const auto page =
        GObjectPtr<WebKitWebPage>::Adopt(static_cast<WebKitWebPage*>(g_weak_ref_get(&page_)));
    if (page) hint_.NoteAnsweredPage(page.get());
  }

 private:
  std::shared_ptr<const AppContent> content_;
  CollectionHint& hint_;
  GWeakRef page_;
};

void FreeAnswerData(gpointer data) { delete static_cast<AnswerData*>(data); }

// open(url, range or null): {status, statusText, headers, size, fill}, or null when the file is
// not found or its body cannot be opened (the engine then asks the scheme).
JSCValue* Answer(const char* url, JSCValue* range, gpointer data) {
  auto& answerData = *static_cast<AnswerData*>(data);
  const AppContent& content = answerData.Content();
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
  answerData.NoteAnswered();

  JSCValue* answer = jsc_value_new_object(context, nullptr, nullptr);
  SetOwnedProperty(answer, "status", jsc_value_new_number(context, response.status));
  SetOwnedProperty(answer, "statusText", jsc_value_new_string(context, response.reason.c_str()));
  SetOwnedProperty(answer, "headers", HeaderPairs(context, response));
  SetOwnedProperty(answer, "size",
                   jsc_value_new_number(context, static_cast<double>(bytes->Size())));
  SetOwnedProperty(
      answer, "fill",
      jsc_value_new_function(context, "fill", G_CALLBACK(Fill),
                             new FillData{bytes, answerData.Hint()}, FreeFillData, JSC_TYPE_VALUE,
                             3, G_TYPE_DOUBLE, G_TYPE_DOUBLE, JSC_TYPE_VALUE));
  return answer;
}

// The page's call: a request that fails here is the engine's to fetch, as one not found.
JSCValue* Open(const char* url, JSCValue* range, gpointer data) {
  JSCValue* answer = nullptr;
  GuardEdge("direct fetch", [&] { answer = Answer(url, range, data); });
  return answer != nullptr ? answer : jsc_value_new_null(jsc_context_get_current());
}

}  // namespace

JsValue NewAnswerFunction(JSCContext* context, std::shared_ptr<const AppContent> content,
                          WebKitWebPage* page, CollectionHint& hint) {
  const auto open = JsValue::Adopt(jsc_value_new_function(
      context, "open", G_CALLBACK(Open), new AnswerData(std::move(content), page, hint),
      FreeAnswerData, JSC_TYPE_VALUE, 2, G_TYPE_STRING, JSC_TYPE_VALUE));
  auto answer = RunPageScript(context, kAnswerScript, JSC_TYPE_VALUE, open.get());
  if (answer && !jsc_value_is_function(answer.get())) return {};
  return answer;
}

void InstallDirectFetch(JSCContext* context, std::shared_ptr<const AppContent> content,
                        WebKitWebPage* page, CollectionHint& hint) {
  const std::string origin = content->Origin();
  const auto answer = NewAnswerFunction(context, std::move(content), page, hint);
  if (!answer) return;
  RunPageScript(context, kDirectFetchScript, JSC_TYPE_VALUE, answer.get(), G_TYPE_STRING,
                origin.c_str());
  InstallDirectXhr(context, answer.get(), origin);
}

}  // namespace arbora
