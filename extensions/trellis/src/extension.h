// One loaded plug-in, and the IApplication it talks back through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "arbora/extension_sdk.h"
#include "arbora/platform/library.h"

namespace arbora {

class ExtensionManagerState;

class Extension final : public IApplication {
 public:
  Extension(ExtensionManagerState& manager, std::string path);
  Extension(const Extension&) = delete;
  Extension& operator=(const Extension&) = delete;
  ~Extension();

  // Loads the library and calls its WrapperExtInit. On refusal nothing of the plug-in stays:
  // its ids are withdrawn and its library unloaded.
  bool Load(LibraryLoader& libraries);
  // Only plug-ins that declared version 2 or more while loading are told.
  void NotifyAllLoaded();
  void NotifyMainWindowCreated(void* window);
  // Calls Destroy, then unloads the library.
  void Unload();
  // Hands a page message to the plug-in.
  void DeliverPageMessage(const char* messageId, std::uint64_t count, const ExtensionParam* params,
                          double asyncId);

  bool RegisterComponentId(const char* id) override;
  void SendPageMessage(const char* messageId, std::uint64_t count,
                       const ExtensionNamedParam* params, double asyncId) override;
  const char* GetAppFolder() override;
  const char* GetContentFolder() override;
  const char* GetUserDataFolder() override;
  void SetExtensionVersion(std::int32_t version) override;
  void SetSharedValue(const char* key, void* value) override;
  void* GetSharedValue(const char* key) override;
  void RemoveSharedValue(const char* key) override;
  const char* GetDirectoryPath(const char* name) override;
  void LogToConsole(ConsoleLogType type, const char* message) override;
  std::int32_t GetHostVersion() override;
  const char* GetPackageJson() override;

 private:
  ExtensionManagerState& manager_;
  std::string path_;
  std::unique_ptr<SharedLibrary> module_;
  std::int32_t version_ = 1;
  bool wantsAllLoaded_ = false;
  IWrapperExtension* instance_ = nullptr;
  std::string componentId_;
};

}  // namespace arbora
