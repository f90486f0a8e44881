// Trellis's four C exports, the only symbols it makes visible.
#include <memory>

#include "arbora/common/error_boundary.h"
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

// Exceptions never leave the exports: each is an edge of the error boundary.
TRELLIS_EXPORT const char* const* Init(const char* appFolder, const char* contentFolder,
                                       const char* userDataFolder, arbora::IWrapperApp* app) {
  arbora::GuardEdge("Trellis Init", [&] {
    state = std::make_unique<arbora::ExtensionManagerState>(appFolder, contentFolder,
                                                            userDataFolder, *app);
    arbora::PosixFileSystem files;
    arbora::PosixLibraryLoader libraries;
    state->LoadExtensions(files, libraries);
    componentIdList.Assign(state->ComponentIds());
  });
  return componentIdList.Data();
}

TRELLIS_EXPORT void Release() {
  arbora::GuardEdge("Trellis Release", [] { state.reset(); });
}

TRELLIS_EXPORT void OnMainWindowCreated(arbora::NativeWindowHandle window) {
  arbora::GuardEdge("Trellis OnMainWindowCreated", [window] {
    if (state) state->OnMainWindowCreated(window);
  });
}

TRELLIS_EXPORT void OnExtensionMessage(const char* messageJson) {
  arbora::GuardEdge("Trellis OnExtensionMessage", [messageJson] {
    if (state) arbora::RouteExtensionMessage(*state, messageJson);
  });
}
