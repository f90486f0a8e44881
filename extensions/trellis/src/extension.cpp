#include "extension.h"

#include <utility>

#include "arbora/common/debug_log.h"
#include "extension_manager_state.h"
#include "message_writer.h"

namespace arbora {
namespace {

// Plug-ins must not throw from these calls; if one does, the error stops here instead of
// unwinding through the host.
template <typename Call>
void CallPlugin(Call&& call) noexcept {
  try {
    call();
  } catch (...) {
  }
}

}  // namespace

Extension::Extension(ExtensionManagerState& manager, std::string path)
    : manager_(manager), path_(std::move(path)) {}

Extension::~Extension() { Unload(); }

bool Extension::Load(LibraryLoader& libraries) {
  module_ = libraries.Load(path_);
  if (!module_) return false;
  if (const auto init = module_->Get<IWrapperExtension*(IApplication*)>("WrapperExtInit")) {
    try {
      instance_ = init(this);
    } catch (...) {
      instance_ = nullptr;
    }
  }
  if (instance_ == nullptr) {
    DebugLog("plug-in " + path_ + " not loaded: WrapperExtInit is missing, threw or returned null");
    // Ids it registered before refusing would otherwise route to unloaded code.
    manager_.WithdrawComponentIds(*this);
    module_.reset();
    return false;
  }
  wantsAllLoaded_ = version_ >= 2;
  return true;
}

void Extension::NotifyAllLoaded() {
  if (wantsAllLoaded_) CallPlugin([this] { instance_->OnAllExtensionsLoaded(); });
}

void Extension::NotifyMainWindowCreated(void* window) {
  CallPlugin([this, window] { instance_->OnMainWindowCreated(window); });
}

void Extension::Unload() {
  if (instance_ != nullptr) {
    CallPlugin([this] { instance_->Destroy(); });
    instance_ = nullptr;
  }
  module_.reset();
}

bool Extension::RegisterComponentId(const char* id) {
  if (!manager_.RegisterComponentId(id, *this)) return false;
  componentId_ = id;
  return true;
}

void Extension::SendPageMessage(const char* messageId, std::uint64_t count,
                                const ExtensionNamedParam* params, double asyncId) {
  const std::string json = WriteExtensionMessage(componentId_, messageId, count, params, asyncId);
  manager_.App().PostJsonToPage(json.c_str());
}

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
