// Trellis's state between Init and Release: the folders, the host, the loaded plug-ins, the
// component registry and the shared values.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arbora/extensions/wrapper_app.h"
#include "arbora/platform/file_system.h"
#include "arbora/platform/library.h"
#include "extension.h"

namespace arbora {

// Opaque pointers that plug-ins leave for each other; never dereferenced here.
class SharedValues {
 public:
  void Set(const std::string& key, void* value) { values_[key] = value; }
  void* Get(const std::string& key) const;
  void Remove(const std::string& key) { values_.erase(key); }

 private:
  std::map<std::string, void*> values_;
};

class ExtensionManagerState {
 public:
  ExtensionManagerState(std::string appFolder, const std::string& contentFolder,
                        std::string userDataFolder, IWrapperApp& app);
  ExtensionManagerState(const ExtensionManagerState&) = delete;
  ExtensionManagerState& operator=(const ExtensionManagerState&) = delete;
  ~ExtensionManagerState();

  // Tries every plug-in file of the app folder in order, then tells those that asked.
  void LoadExtensions(FileSystem& files, LibraryLoader& libraries);
  // Registered ids in byte-wise order.
  std::vector<std::string> ComponentIds() const;
  void OnMainWindowCreated(void* window);
  // Destroys and unloads each plug-in, in load order, before touching the next.
  void Release();

  bool RegisterComponentId(const std::string& id, Extension& owner);
  void WithdrawComponentIds(const Extension& owner);
  // Null when no loaded plug-in registered id.
  Extension* FindComponent(const std::string& id) const;

  const std::string& AppFolder() const { return appFolder_; }
  const std::string& ContentPath() const { return contentPath_; }
  const std::string& UserDataFolder() const { return userDataFolder_; }
  IWrapperApp& App() const { return app_; }
  SharedValues& Shared() { return sharedValues_; }

 private:
  std::string appFolder_;
  std::string contentPath_;
  std::string userDataFolder_;
  IWrapperApp& app_;
  std::vector<std::unique_ptr<Extension>> extensions_;
  std::map<std::string, Extension*> components_;
  SharedValues sharedValues_;
};

}  // namespace arbora
