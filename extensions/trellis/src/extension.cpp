/*
 * Runs one plug-in from load to unload and is the IApplication it calls back. Load passes this
 * object to WrapperExtInit, so the plug-in can register ids and declare its version before Load
 * returns. Calls into the plug-in go through GuardEdge; its own calls are answered from the shared
 * ExtensionManagerState or become JSON for the page. The deliver and main-window calls use
 * instance_ untested, so they need a successful Load and no Unload since.
 */
#include "extension.h"

#include <string>
#include <utility>

#include "arbora/common/debug_log.h"
#include "arbora/common/error_boundary.h"
#include "extension_manager_state.h"
#include "message_writer.h"

namespace arbora {
namespace {

// The edge a plug-in's entry point is, named for the developer's log.
std::string PluginEdge(const std::string& path, const char* entry) {
  return "plug-in " + path + " " + entry;
}

}  // namespace

Extension::Extension(ExtensionManagerState& manager, std::string path)
    : manager_(manager), path_(std::move(path)) {}

Extension::~Extension() { Unload(); }

bool Extension::Load(LibraryLoader& libraries) {
  module_ = libraries.Load(path_);
  if (!module_) return false;
  if (const auto init = module_->Get<IWrapperExtension*(IApplication*)>("WrapperExtInit")) {
    // The nullptr is the fallback result, so an entry point that throws ends up in the same
    // refusal branch as one that is missing or returns null.
    instance_ = GuardEdge<IWrapperExtension*>(PluginEdge(path_, "WrapperExtInit"), nullptr,
                                              [&] { return init(this); });
  }
  if (instance_ == nullptr) {
    DebugLog("plug-in " + path_ + " not loaded: WrapperExtInit is missing, threw or returned null");
    // Ids it registered before refusing would otherwise route to unloaded code.
    manager_.WithdrawComponentIds(*this);
    module_.reset();
    return false;
  }
  // Decided once, here: calling SetExtensionVersion(2) after loading changes version_ but no
  // longer brings the notification.
  wantsAllLoaded_ = version_ >= 2;
  return true;
}

void Extension::NotifyAllLoaded() {
  if (wantsAllLoaded_) {
    GuardEdge(PluginEdge(path_, "OnAllExtensionsLoaded"),
              [this] { instance_->OnAllExtensionsLoaded(); });
  }
}

void Extension::NotifyMainWindowCreated(void* window) {
  GuardEdge(PluginEdge(path_, "OnMainWindowCreated"),
            [this, window] { instance_->OnMainWindowCreated(window); });
}

void Extension::Unload() {
  if (instance_ != nullptr) {
    // Destroy is code in the library, so it must run before module_.reset(). Clearing instance_
    // keeps the destructor's later Unload from destroying the object twice.
    GuardEdge(PluginEdge(path_, "Destroy"), [this] { instance_->Destroy(); });
    instance_ = nullptr;
  }
  module_.reset();
}

bool Extension::RegisterComponentId(const char* id) {
  // A refused id leaves the sender unchanged: after registering "a" and then "b", a second try
  // with "a" returns false and messages still go out as "b".
  if (!manager_.RegisterComponentId(id, *this)) return false;
  componentId_ = id;
  return true;
}

void Extension::DeliverPageMessage(const char* messageId, std::uint64_t count,
                                   const ExtensionParam* params, double asyncId) {
  GuardEdge(PluginEdge(path_, "OnPageMessage"),
            [&] { instance_->OnPageMessage(messageId, count, params, asyncId); });
}

void Extension::SendPageMessage(const char* messageId, std::uint64_t count,
                                const ExtensionNamedParam* params, double asyncId) {
  // componentId_ is empty until the first successful registration, and the message then carries an
  // empty componentId.
  const std::string json = WriteExtensionMessage(componentId_, messageId, count, params, asyncId);
  manager_.App().PostJsonToPage(json.c_str());
}

// Points into a string the manager sets only in its constructor, so it stays valid as long as the
// manager does.
const char* Extension::GetAppFolder() { return manager_.AppFolder().c_str(); }

const char* Extension::GetContentFolder() { return manager_.ContentPath().c_str(); }

const char* Extension::GetUserDataFolder() { return manager_.UserDataFolder().c_str(); }

void Extension::SetExtensionVersion(std::int32_t version) { version_ = version; }

void Extension::SetSharedValue(const char* key, void* value) { manager_.Shared().Set(key, value); }

void* Extension::GetSharedValue(const char* key) { return manager_.Shared().Get(key); }

void Extension::RemoveSharedValue(const char* key) { manager_.Shared().Remove(key); }

const char* Extension::GetDirectoryPath(const char* name) {
  return manager_.App().GetDirectoryPath(name);
}

void Extension::LogToConsole(ConsoleLogType type, const char* message) {
  const std::string json = WriteLogToConsole(type, message);
  manager_.App().PostJsonToPage(json.c_str());
}

std::int32_t Extension::GetHostVersion() { return 1; }

const char* Extension::GetPackageJson() { return manager_.App().GetPackageJson(); }

}  // namespace arbora
