// The one place that chooses the GTK backend: every port made real with GTK 3, GLib and POSIX.
// The installer's ports come from their own backend and are only borrowed here.
// Owner: the caller owns the GtkPlatform; the Platform it hands out borrows from it.
// Thread: UI thread.
#pragma once

#include <memory>

#include "arbora/platform/platform.h"

namespace arbora {

struct InstallerPorts {
  InstallerUi& installerUi;
  Downloader& downloader;
  TrustVerifier& trust;
  ProcessLauncher& processes;
  PackageInstaller& packages;
};

class GtkPlatform {
 public:
  // `hasDisplay` false: dialogs write to standard error and no window can be made.
  explicit GtkPlatform(bool hasDisplay);
  ~GtkPlatform();
  GtkPlatform(const GtkPlatform&) = delete;
  GtkPlatform& operator=(const GtkPlatform&) = delete;

  bool HasDisplay() const { return hasDisplay_; }
  // The installer's ports must outlive the returned bundle.
  Platform AsPlatform(const InstallerPorts& installer);

  FileSystem& Files();
  SystemServices& System();
  Dialogs& DialogBoxes();
  LibraryLoader& Libraries();
  WindowSystem& Windows();
  MessageLoop& Loop();
  BrowserRuntime& Browser();

 private:
  struct Ports;
  bool hasDisplay_;
  std::unique_ptr<Ports> ports_;
};

// Initialises GTK (gtk_init_check) under the application id of package.json beside the
// executable: works without a display, where only the dialogs fall back to standard error.
std::unique_ptr<GtkPlatform> CreateGtkPlatform();

}  // namespace arbora
