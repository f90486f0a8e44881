// The host interface that Arbora hands to Trellis. Slot order is part of the contract between
// the two libraries: never reorder, never add a destructor.
#pragma once

#include "arbora/platform/window.h"

namespace arbora {

class IWrapperApp {
 public:
  // Posts one JSON text to the page, or queues it until the page's handshake. The text is copied.
  virtual void PostJsonToPage(const char* json) = 0;
  // Path recorded for a folder token such as "<documents>"; "" when unknown, never null.
  virtual const char* GetDirectoryPath(const char* name) = 0;
  // The whole text of package.json; never null.
  virtual const char* GetPackageJson() = 0;

 protected:
  ~IWrapperApp() = default;
};

// Trellis's exports, as the host binds them.
using TrellisInit = const char* const* (*)(const char* appFolder, const char* contentFolder,
                                           const char* userDataFolder, IWrapperApp* app);
using TrellisRelease = void (*)();
using TrellisOnMainWindowCreated = void (*)(NativeWindowHandle window);
using TrellisOnExtensionMessage = void (*)(const char* messageJson);

}  // namespace arbora
