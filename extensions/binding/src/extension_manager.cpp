/*
 * Binds the host to Trellis, the library that runs the plug-ins: Load opens it, looks up its
 * exports and calls Init with this object as the host interface. Page messages go in through
 * OnExtensionMessage, and texts for the page come back through PostJsonToPage, which queues them
 * until TakePendingMessagesAndSetReady has run. After a failed Load or a Release, the forwarding
 * calls do nothing.
 */
#include "arbora/extensions/extension_manager.h"

#include <type_traits>
#include <utility>

#include "arbora/common/app_layout.h"
#include "arbora/common/debug_log.h"

namespace arbora {
namespace {

template <typename Pointer>
Pointer Lookup(const SharedLibrary& library, const char* name) {
  // Get wants a function type, so the pointer is stripped from the alias: TrellisRelease, a void
  // (*)(), is asked for as void().
  return library.Get<std::remove_pointer_t<Pointer>>(name);
}

}  // namespace

ExtensionManager::ExtensionManager(LibraryLoader& libraries, std::string appFolder,
                                   std::string contentFolder, std::string userDataFolder,
                                   std::string packageJson)
    : libraries_(libraries),
      appFolder_(std::move(appFolder)),
      contentFolder_(std::move(contentFolder)),
      userDataFolder_(std::move(userDataFolder)),
      packageJson_(std::move(packageJson)) {}

// Trellis must release its plug-ins before it is unloaded, even on an early exit.
ExtensionManager::~ExtensionManager() { Release(); }

void ExtensionManager::Load() {
  uiThread_.Check();
  module_ = libraries_.Load(appFolder_ + app_layout::kTrellisFile);
  if (!module_) {
    DebugLog("no plug-ins: " + appFolder_ + app_layout::kTrellisFile + " not loaded");
    return;
  }
  init_ = Lookup<TrellisInit>(*module_, "Init");
  release_ = Lookup<TrellisRelease>(*module_, "Release");
  onMainWindowCreated_ = Lookup<TrellisOnMainWindowCreated>(*module_, "OnMainWindowCreated");
  onExtensionMessage_ = Lookup<TrellisOnExtensionMessage>(*module_, "OnExtensionMessage");
  // All four exports or none are used. With one missing, module_ stays set until Release, but
  // IsBound keeps calls away from it.
  if (!IsBound()) {
    DebugLog(
        "no plug-ins: Trellis.so lacks one of Init, Release, OnMainWindowCreated, "
        "OnExtensionMessage");
    return;
  }
  // Plug-ins run inside this call and may already post through this object. The returned array
  // belongs to Trellis, so its ids are copied.
  const char* const* ids =
      init_(appFolder_.c_str(), contentFolder_.c_str(), userDataFolder_.c_str(), this);
  for (; ids != nullptr && *ids != nullptr; ++ids) registeredComponentIds_.emplace_back(*ids);
}

bool ExtensionManager::IsBound() const {
  return module_ && init_ && release_ && onMainWindowCreated_ && onExtensionMessage_;
}

void ExtensionManager::OnMainWindowCreated(NativeWindowHandle window) {
  uiThread_.Check();
  if (IsBound()) onMainWindowCreated_(window);
}

void ExtensionManager::OnExtensionMessage(const std::string& messageJson) {
  uiThread_.Check();
  if (IsBound()) onExtensionMessage_(messageJson.c_str());
}

void ExtensionManager::Release() {
  // release_ is code inside the module, so it must run before module_.reset(). The cleared
  // pointers make a second Release, such as the destructor's, skip the call.
  if (IsBound()) release_();
  init_ = nullptr;
  release_ = nullptr;
  onMainWindowCreated_ = nullptr;
  onExtensionMessage_ = nullptr;
  module_.reset();
}

std::vector<std::string> ExtensionManager::TakePendingMessagesAndSetReady() {
  pageReady_ = true;
  return std::exchange(pendingMessages_, {});
}

void ExtensionManager::PostJsonToPage(const char* json) {
  uiThread_.Check();
  if (!pageReady_) {
    // The queue needs its own copy: Trellis passes the buffer of a local string that is gone after
    // the call.
    pendingMessages_.emplace_back(json);
  } else if (webView_ != nullptr) {
    webView_->PostJson(json);
  }
}

const char* ExtensionManager::GetDirectoryPath(const char* name) {
  if (webView_ == nullptr) return "";
  const auto& tokens = webView_->FolderTokens();
  const auto it = tokens.find(name);
  // Points into the web view's table, so it stays valid until the next handshake refills it.
  return it == tokens.end() ? "" : it->second.c_str();
}

const char* ExtensionManager::GetPackageJson() { return packageJson_.c_str(); }

}  // namespace arbora
