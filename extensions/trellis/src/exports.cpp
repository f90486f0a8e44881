// Trellis's four C exports, the only symbols it makes visible.
#include <memory>

#include "arbora/extensions/wrapper_app.h"
#include "arbora/posix/posix_file_system.h"
#include "arbora/posix/posix_library_loader.h"
#include "component_id_list.h"
#include "extension_manager_state.h"
#include "message_router.h"

#define TRELLIS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::unique_ptr<arbora::ExtensionManagerState> state;
// Outlives Release: the host may still read the ids until it unloads this library.
arbora::ComponentIdList componentIdList;

}  // namespace

// Exceptions never leave the exports; the only ones left by now are allocation failures.
TRELLIS_EXPORT const char* const* Init(const char* appFolder, const char* contentFolder,
                                       const char* userDataFolder, arbora::IWrapperApp* app) {
  try {
    state = std::make_unique<arbora::ExtensionManagerState>(appFolder, contentFolder,
                                                            userDataFolder, *app);
    arbora::PosixFileSystem files;
    arbora::PosixLibraryLoader libraries;
    state->LoadExtensions(files, libraries);
    componentIdList.Assign(state->ComponentIds());
  } catch (...) {
  }
  return componentIdList.Data();
}

TRELLIS_EXPORT void Release() { state.reset(); }

TRELLIS_EXPORT void OnMainWindowCreated(arbora::NativeWindowHandle window) {
  if (state) state->OnMainWindowCreated(window);
}

TRELLIS_EXPORT void OnExtensionMessage(const char* messageJson) {
  if (state) arbora::RouteExtensionMessage(*state, messageJson);
}
