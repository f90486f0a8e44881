/*
 * Owns the loaded plug-ins and maps each component id to the plug-in that registered it.
 * LoadExtensions fills the list, while the plug-ins fill the registry by calling back during
 * loading; FindComponent then resolves the target of a page message. The registry holds plain
 * pointers, so an entry must not outlive its Extension.
 */
#include "extension_manager_state.h"

#include <utility>

#include "plugin_discovery.h"

namespace arbora {

void* SharedValues::Get(const std::string& key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? nullptr : it->second;
}

// contentPath_ reads the member, as the parameter has been moved from; appFolder_ must therefore
// stay declared first. "/opt/app/" and "www/" give "/opt/app/www/".
ExtensionManagerState::ExtensionManagerState(std::string appFolder,
                                             const std::string& contentFolder,
                                             std::string userDataFolder, IWrapperApp& app)
    : appFolder_(std::move(appFolder)),
      contentPath_(appFolder_ + contentFolder),
      userDataFolder_(std::move(userDataFolder)),
      app_(app) {}

ExtensionManagerState::~ExtensionManagerState() { Release(); }

void ExtensionManagerState::LoadExtensions(FileSystem& files, LibraryLoader& libraries) {
  for (const auto& name : FindPluginFiles(files, appFolder_)) {
    auto extension = std::make_unique<Extension>(*this, appFolder_ + name);
    if (extension->Load(libraries)) extensions_.push_back(std::move(extension));
  }
  // A separate pass, so that a plug-in told here can already find what the others shared while
  // loading.
  for (const auto& extension : extensions_) extension->NotifyAllLoaded();
}

std::vector<std::string> ExtensionManagerState::ComponentIds() const {
  std::vector<std::string> ids;
  ids.reserve(components_.size());
  for (const auto& entry : components_) ids.push_back(entry.first);
  return ids;
}

void ExtensionManagerState::OnMainWindowCreated(void* window) {
  for (const auto& extension : extensions_) extension->NotifyMainWindowCreated(window);
}

void ExtensionManagerState::Release() {
  // Every object stays alive during this loop, so a Destroy may still call its IApplication.
  for (const auto& extension : extensions_) extension->Unload();
  components_.clear();
  extensions_.clear();
}

bool ExtensionManagerState::RegisterComponentId(const std::string& id, Extension& owner) {
  return components_.emplace(id, &owner).second;
}

void ExtensionManagerState::WithdrawComponentIds(const Extension& owner) {
  std::erase_if(components_, [&owner](const auto& entry) { return entry.second == &owner; });
}

Extension* ExtensionManagerState::FindComponent(const std::string& id) const {
  const auto it = components_.find(id);
  return it == components_.end() ? nullptr : it->second;
}

}  // namespace arbora
