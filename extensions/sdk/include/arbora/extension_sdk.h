// Arbora plug-in SDK: everything a native plug-in needs to talk to the page and the host.
//
// A plug-in is a shared library named "<anything>.ext.so", placed beside the arbora executable
// (not in a subfolder). It exports one C function, "WrapperExtInit" (see
// ARBORA_WRAPPER_EXT_INIT below). Plug-ins are loaded in byte-wise order of their file names.
//
// Threading: every call in both directions happens on the host's UI thread. A plug-in that
// works on threads of its own must bring its IApplication calls back to that thread.
//
// Texts: every text crossing this interface is NUL-terminated UTF-8.
//
// Ownership and lifetimes:
// - The IApplication object is the plug-in's own (each plug-in gets a different one). It is
//   valid from the WrapperExtInit call until the plug-in's Destroy has returned.
// - Texts returned by GetAppFolder, GetContentFolder and GetUserDataFolder stay valid until
//   shutdown. The text of GetDirectoryPath stays valid until the page's next start-up handshake;
//   the text of GetPackageJson until shutdown. Copy them to keep them longer.
// - Texts and records passed into IApplication calls are read during the call and copied where
//   kept: the plug-in keeps ownership.
// - Texts and records passed into OnPageMessage belong to the host and are valid only during
//   that call.
// - Shared values are opaque pointers: the host never reads, copies or frees what they point
//   to. They stay until a plug-in removes or replaces them, or until shutdown, even when the
//   plug-in that stored them has been unloaded.
// - The IWrapperExtension object returned by WrapperExtInit belongs to the plug-in; the host
//   keeps it until shutdown and then calls Destroy, after which the plug-in's library is
//   unloaded. Plug-ins are destroyed and unloaded one at a time, in load order.
// - Neither interface has a destructor slot: never delete through an IApplication or
//   IWrapperExtension pointer. Destroy is how the plug-in's object goes away.
//
// Errors: only OnPageMessage may let an exception escape (the host writes its what() to stderr
// and goes on routing later messages). WrapperExtInit, OnMainWindowCreated, OnAllExtensionsLoaded
// and Destroy must not throw. SendPageMessage and LogToConsole throw std::exception
// (nlohmann::json::type_error, id 316) when a text is not valid UTF-8; nothing is sent then.
//
// The window handle passed to OnMainWindowCreated is the main window's GtkWindow*.
#pragma once

#include <cstddef>
#include <cstdint>

namespace arbora {

enum class ExtensionParamType : std::int32_t {
  Boolean = 0,
  Number = 1,
  String = 2,
  // JSON null, object or array from the page; sent as null to the page, like any other value.
  Other = 3,
};

enum class ConsoleLogType : std::int32_t {
  Normal = 0,
  Warning = 1,
  Error = 2,
};

// One argument from the page, in OnPageMessage.
// Boolean: number is 1.0 or 0.0. Number: number holds the value. String: string points to the
// text. Other: number 0.0, string null.
struct ExtensionParam {
  ExtensionParamType type;
  double number;
  const char* string;
};

// One named value for the page, in SendPageMessage. key is never null.
// Boolean: sent as true when number is not 0.0 (NaN counts as not 0.0). Number: sent as a
// floating-point number, null when NaN or infinite. String: string is never null. Any other
// type: sent as null. When a key occurs more than once, the first record with it wins.
struct ExtensionNamedParam {
  const char* key;
  ExtensionParamType type;
  double number;
  const char* string;
};

static_assert(sizeof(ExtensionParamType) == 4 && sizeof(ConsoleLogType) == 4);
static_assert(sizeof(ExtensionParam) == 24);
static_assert(offsetof(ExtensionParam, type) == 0);
static_assert(offsetof(ExtensionParam, number) == 8);
static_assert(offsetof(ExtensionParam, string) == 16);
static_assert(sizeof(ExtensionNamedParam) == 32);
static_assert(offsetof(ExtensionNamedParam, key) == 0);
static_assert(offsetof(ExtensionNamedParam, type) == 8);
static_assert(offsetof(ExtensionNamedParam, number) == 16);
static_assert(offsetof(ExtensionNamedParam, string) == 24);

// Implemented by the host, one object per plug-in. Slot order is fixed.
class IApplication {
 public:
  // Adds id for this plug-in and makes it the sender of its page messages. False, with no
  // change, when any plug-in (this one included) has registered it already.
  virtual bool RegisterComponentId(const char* id) = 0;
  // Sends {"asyncId":…,"componentId":<last id registered>,"messageId":…,"params":{…},
  // "type":"extension-message"} to the page. params may be null when count is 0. Before the
  // page's start-up handshake the message waits and is delivered after it, in order.
  virtual void SendPageMessage(const char* messageId, std::uint64_t count,
                               const ExtensionNamedParam* params, double asyncId) = 0;
  // The application folder, ending with "/".
  virtual const char* GetAppFolder() = 0;
  // The application folder followed by the content folder, ending with "www/".
  virtual const char* GetContentFolder() = 0;
  // The per-user data folder of the app.
  virtual const char* GetUserDataFolder() = 0;
  // The version of IWrapperExtension the plug-in's object implements; 1 until called.
  // Declare 2 during WrapperExtInit to receive OnAllExtensionsLoaded.
  virtual void SetExtensionVersion(std::int32_t version) = 0;
  // Values shared by all plug-ins; keys compared byte-wise. A stored null reads as absent.
  virtual void SetSharedValue(const char* key, void* value) = 0;
  virtual void* GetSharedValue(const char* key) = 0;
  virtual void RemoveSharedValue(const char* key) = 0;
  // Path of a folder token such as "<documents>"; "" when unknown or before the page's
  // start-up handshake.
  virtual const char* GetDirectoryPath(const char* name) = 0;
  // Sends {"logType":"normal"|"warning"|"error","message":…,"type":"log-to-console"}.
  virtual void LogToConsole(ConsoleLogType type, const char* message) = 0;
  // Always 1.
  virtual std::int32_t GetHostVersion() = 0;
  // The whole text of package.json, so plug-ins can read keys of their own.
  virtual const char* GetPackageJson() = 0;

 protected:
  ~IApplication() = default;
};

// Implemented by the plug-in. Slot order is fixed.
class IWrapperExtension {
 public:
  // Once, at shutdown, before the library is unloaded: free this object and all it holds.
  virtual void Destroy() = 0;
  // A page message addressed to any component id this plug-in registered. params is null when
  // count is 0; asyncId is -1 when the page gave none. The only call that may throw.
  virtual void OnPageMessage(const char* messageId, std::uint64_t count,
                             const ExtensionParam* params, double asyncId) = 0;
  // Once, when the main window exists (a GtkWindow*), before the page does.
  virtual void OnMainWindowCreated(void* window) = 0;
  // Version 2: once, after every plug-in file has been tried. Ids registered here are still
  // reported to the page. Never called on an object of version 1, which need not have it.
  virtual void OnAllExtensionsLoaded() {}

 protected:
  ~IWrapperExtension() = default;
};

// The plug-in's entry point: return the plug-in's object, or null to refuse loading (the
// library is then unloaded at once and any ids it registered are withdrawn).
using WrapperExtInitFunction = IWrapperExtension* (*)(IApplication* app);

}  // namespace arbora

#define ARBORA_EXTENSION_EXPORT extern "C" __attribute__((visibility("default")))

// Defines the entry point: ARBORA_WRAPPER_EXT_INIT(app) { return new MyExtension(*app); }
// `app` names the parameter, so it cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define ARBORA_WRAPPER_EXT_INIT(app) \
  ARBORA_EXTENSION_EXPORT arbora::IWrapperExtension* WrapperExtInit(arbora::IApplication* app)
// NOLINTEND(bugprone-macro-parentheses)
