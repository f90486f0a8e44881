// Every port the program uses, as one bundle handed to the start-up sequence.
// Owner: whoever made the platform (the backend factory, or a test). Thread: UI thread.
#pragma once

#include "arbora/platform/browser.h"
#include "arbora/platform/confined_folders.h"
#include "arbora/platform/dialogs.h"
#include "arbora/platform/file_system.h"
#include "arbora/platform/installer.h"
#include "arbora/platform/library.h"
#include "arbora/platform/message_loop.h"
#include "arbora/platform/system.h"
#include "arbora/platform/window.h"

namespace arbora {

struct Platform {
  FileSystem& files;
  SystemServices& system;
  Dialogs& dialogs;
  LibraryLoader& libraries;
  WindowSystem& windows;
  MessageLoop& loop;
  BrowserRuntime& browser;
  InstallerUi& installerUi;
  Downloader& downloader;
  TrustVerifier& trust;
  ProcessLauncher& processes;
  PackageInstaller& packages;
  ConfinedFolders& folders;
};

}  // namespace arbora
