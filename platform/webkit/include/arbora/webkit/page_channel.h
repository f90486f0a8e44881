// The messages between the browser module (UI process) and the page extension (web process): one
// struct per message, whose Encode and Decode both processes use, so the two sides cannot spell a
// message differently. Encode gives a floating GVariant, as webkit_user_message_new takes it;
// Decode gives nothing for parameters of another type. Paths travel as bytes ("ay"), since a
// file name need not be UTF-8 and "s" takes nothing else.
#pragma once

#include <glib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace arbora::page_channel {

namespace detail {

// "s" takes UTF-8 only; anything else would leave GLib a null variant and the message unsent.
inline GVariant* Text(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return g_variant_new_string(text.c_str());
  }
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  return g_variant_new_take_string(valid);
}

inline std::string TextOf(GVariant* value) { return g_variant_get_string(value, nullptr); }

inline GVariant* Bytes(const std::string& bytes) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

inline std::string BytesOf(GVariant* value) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_variant_get_fixed_array(value, &size, 1));
  return data == nullptr ? std::string() : std::string(data, size);
}

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using OwnedVariant = std::unique_ptr<GVariant, VariantUnref>;

// Runs `read` over child `index` of `tuple`.
template <typename Read>
auto ReadChild(GVariant* tuple, gsize index, Read read) {
  const OwnedVariant child(g_variant_get_child_value(tuple, index));
  return read(child.get());
}

// The content of a maybe, read by `read`, or nothing.
template <typename Read>
auto ReadMaybe(GVariant* maybe, Read read) -> std::optional<decltype(read(maybe))> {
  const OwnedVariant inner(g_variant_get_maybe(maybe));
  if (!inner) return std::nullopt;
  return read(inner.get());
}

inline bool IsOfType(GVariant* value, const char* type) {
  return value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE(type));
}

}  // namespace detail

// Web process to UI process: a frame's page message, with the frame's URI, the security origin of
// its document ("null" when opaque) and the text when it was a string.
struct PostMessage {
  static constexpr const char* kName = "arbora.post-message";
  static constexpr const char* kType = "(ssms)";
  std::string frameUri;
  std::string origin;
  std::optional<std::string> text;
  bool operator==(const PostMessage&) const = default;

  GVariant* Encode() const {
    GVariant* children[] = {
        detail::Text(frameUri), detail::Text(origin),
        g_variant_new_maybe(G_VARIANT_TYPE_STRING, text ? detail::Text(*text) : nullptr)};
    return g_variant_new_tuple(children, 3);
  }
  static std::optional<PostMessage> Decode(GVariant* value) {
    if (!detail::IsOfType(value, kType)) return std::nullopt;
    PostMessage message{detail::ReadChild(value, 0, detail::TextOf),
                        detail::ReadChild(value, 1, detail::TextOf), std::nullopt};
    message.text = detail::ReadChild(
        value, 2, [](GVariant* maybe) { return detail::ReadMaybe(maybe, detail::TextOf); });
    return message;
  }
};

// Web process to UI process, without parameters: the main frame's document has loaded.
struct DomContentLoaded {
  static constexpr const char* kName = "arbora.dom-content-loaded";
  bool operator==(const DomContentLoaded&) const = default;

  GVariant* Encode() const { return nullptr; }
  static std::optional<DomContentLoaded> Decode(GVariant* value) {
    if (value != nullptr) return std::nullopt;
    return DomContentLoaded{};
  }
};

// Web process to UI process: the main frame's page called window.close(); its URI.
struct CloseRequest {
  static constexpr const char* kName = "arbora.close-request";
  static constexpr const char* kType = "(s)";
  std::string frameUri;
  bool operator==(const CloseRequest&) const = default;

  GVariant* Encode() const {
    GVariant* children[] = {detail::Text(frameUri)};
    return g_variant_new_tuple(children, 1);
  }
  static std::optional<CloseRequest> Decode(GVariant* value) {
    if (!detail::IsOfType(value, kType)) return std::nullopt;
    return CloseRequest{detail::ReadChild(value, 0, detail::TextOf)};
  }
};

// UI process to web process: JSON for the main frame's chrome.webview.
struct PostJson {
  static constexpr const char* kName = "arbora.post-json";
  static constexpr const char* kType = "(s)";
  std::string json;
  bool operator==(const PostJson&) const = default;

  GVariant* Encode() const {
    GVariant* children[] = {detail::Text(json)};
    return g_variant_new_tuple(children, 1);
  }
  static std::optional<PostJson> Decode(GVariant* value) {
    if (!detail::IsOfType(value, kType)) return std::nullopt;
    return PostJson{detail::ReadChild(value, 0, detail::TextOf)};
  }
};

// UI process to web process: JSON for the main frame's chrome.webview and, for each additional
// object, the name of the folder of a directory handle or nothing for an empty entry.
struct PostJsonWithHandles {
  static constexpr const char* kName = "arbora.post-json-with-handles";
  static constexpr const char* kType = "(samay)";
  std::string json;
  std::vector<std::optional<std::string>> folderNames;
  bool operator==(const PostJsonWithHandles&) const = default;

  GVariant* Encode() const {
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("amay"));
    for (const std::optional<std::string>& name : folderNames) {
      g_variant_builder_add_value(
          &names,
          g_variant_new_maybe(G_VARIANT_TYPE_BYTESTRING, name ? detail::Bytes(*name) : nullptr));
    }
    GVariant* children[] = {detail::Text(json), g_variant_builder_end(&names)};
    return g_variant_new_tuple(children, 2);
  }
  static std::optional<PostJsonWithHandles> Decode(GVariant* value) {
    if (!detail::IsOfType(value, kType)) return std::nullopt;
    PostJsonWithHandles message{detail::ReadChild(value, 0, detail::TextOf), {}};
    const detail::OwnedVariant list(g_variant_get_child_value(value, 1));
    for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
      message.folderNames.push_back(detail::ReadChild(list.get(), i, [](GVariant* entry) {
        return detail::ReadMaybe(entry, detail::BytesOf);
      }));
    }
    return message;
  }
};

// Web process to UI process: a directory or file handle's JSON request, with the posting frame's
// URI and whether it is the main frame. Answered with a FolderAnswer.
struct FolderRequest {
  static constexpr const char* kName = "arbora.folder-request";
  static constexpr const char* kType = "(sbs)";
  std::string frameUri;
  bool mainFrame = false;
  std::string request;
  bool operator==(const FolderRequest&) const = default;

  GVariant* Encode() const {
    GVariant* children[] = {detail::Text(frameUri), g_variant_new_boolean(mainFrame),
                            detail::Text(request)};
    return g_variant_new_tuple(children, 3);
  }
  static std::optional<FolderRequest> Decode(GVariant* value) {
    if (!detail::IsOfType(value, kType)) return std::nullopt;
    return FolderRequest{
        detail::ReadChild(value, 0, detail::TextOf),
        detail::ReadChild(value, 1,
                          [](GVariant* flag) { return g_variant_get_boolean(flag) != 0; }),
        detail::ReadChild(value, 2, detail::TextOf)};
  }
};

// UI process to web process, the reply to a FolderRequest: the JSON answer; the descriptor of the
// file it opened, if any, goes in the reply's file descriptor list.
struct FolderAnswer {
  static constexpr const char* kName = FolderRequest::kName;
  static constexpr const char* kType = "(s)";
  std::string answer;
  bool operator==(const FolderAnswer&) const = default;

  GVariant* Encode() const {
    GVariant* children[] = {detail::Text(answer)};
    return g_variant_new_tuple(children, 1);
  }
  static std::optional<FolderAnswer> Decode(GVariant* value) {
    if (!detail::IsOfType(value, kType)) return std::nullopt;
    return FolderAnswer{detail::ReadChild(value, 0, detail::TextOf)};
  }
};

// UI process to every web process: how many bytes a save to the page's storage may still take on
// disk, 0 when the data folder takes no writes; the message carries a descriptor of the data
// folder, through which a save asks its disk again at once.
struct StorageRoom {
  static constexpr const char* kName = "arbora.storage-room";
  // What the disk must keep free beyond a save: a disk with less counts as full.
  static constexpr std::uint64_t kKeptFree = 64 * 1024;
  static constexpr const char* kType = "(t)";
  std::uint64_t bytes = 0;
  bool operator==(const StorageRoom&) const = default;

  GVariant* Encode() const {
    GVariant* children[] = {g_variant_new_uint64(bytes)};
    return g_variant_new_tuple(children, 1);
  }
  static std::optional<StorageRoom> Decode(GVariant* value) {
    if (!detail::IsOfType(value, kType)) return std::nullopt;
    return StorageRoom{detail::ReadChild(value, 0, g_variant_get_uint64)};
  }
};

// UI process to each new web process, as the extension's start-up data: the app folder, the page
// zoom, whether the page's fetch() of app files is answered in the web process and whether the
// engine's image loads of them are.
struct ExtensionStart {
  static constexpr const char* kType = "(aydbb)";
  std::string appFolder;
  double pageZoom = 1.0;
  bool directFetch = false;
  bool directImages = false;
  bool operator==(const ExtensionStart&) const = default;

  GVariant* Encode() const {
    GVariant* children[] = {detail::Bytes(appFolder), g_variant_new_double(pageZoom),
                            g_variant_new_boolean(directFetch),
                            g_variant_new_boolean(directImages)};
    return g_variant_new_tuple(children, 4);
  }
  static std::optional<ExtensionStart> Decode(GVariant* value) {
    if (!detail::IsOfType(value, kType)) return std::nullopt;
    const auto flag = [](GVariant* child) { return g_variant_get_boolean(child) != 0; };
    return ExtensionStart{detail::ReadChild(value, 0, detail::BytesOf),
                          detail::ReadChild(value, 1, g_variant_get_double),
                          detail::ReadChild(value, 2, flag), detail::ReadChild(value, 3, flag)};
  }
};

}  // namespace arbora::page_channel
