/*
 * Builds the GTK backend's ports as one bundle and hands them out by reference, singly or combined
 * with the installer's ports. Creation opens the display first, because the outcome decides how
 * the dialogs and windows behave.
 */
#include "arbora/gtk/gtk_platform.h"

#include "arbora/gtk/process_paths.h"
#include "arbora/posix/posix_confined_folders.h"
#include "arbora/posix/posix_file_system.h"
#include "arbora/posix/posix_library_loader.h"
#include "display_connection.h"
#include "glib_message_loop.h"
#include "gtk_dialogs.h"
#include "gtk_system_services.h"
#include "gtk_window_system.h"
#include "module_browser_runtime.h"

namespace arbora {

struct GtkPlatform::Ports {
  explicit Ports(bool hasDisplay)
      : dialogs(hasDisplay),
        windows(hasDisplay),
        browser(libraries, FolderOf(system.ExecutablePath())) {}

  PosixFileSystem files;
  GtkSystemServices system;
  GtkDialogs dialogs;
  PosixLibraryLoader libraries;
  GtkWindowSystem windows;
  GlibMessageLoop loop;
  // Must stay below system and libraries: members are initialised in declaration order, and the
  // constructor uses both for this one. For an executable at /opt/app/run it receives "/opt/app/".
  ModuleBrowserRuntime browser;
  PosixConfinedFolders folders;
};

GtkPlatform::GtkPlatform(bool hasDisplay)
    : hasDisplay_(hasDisplay), ports_(std::make_unique<Ports>(hasDisplay)) {}

// Defined here because destroying the unique_ptr needs the complete Ports type, which the header
// only declares.
GtkPlatform::~GtkPlatform() = default;

Platform GtkPlatform::AsPlatform(const InstallerPorts& installer) {
  // The initialisers are positional, so their order has to follow Platform's own.
  return Platform{ports_->files,        ports_->system,  ports_->dialogs,     ports_->libraries,
                  ports_->windows,      ports_->loop,    ports_->browser,     installer.installerUi,
                  installer.downloader, installer.trust, installer.processes, installer.packages,
                  ports_->folders};
}

FileSystem& GtkPlatform::Files() { return ports_->files; }
SystemServices& GtkPlatform::System() { return ports_->system; }
Dialogs& GtkPlatform::DialogBoxes() { return ports_->dialogs; }
LibraryLoader& GtkPlatform::Libraries() { return ports_->libraries; }
WindowSystem& GtkPlatform::Windows() { return ports_->windows; }
MessageLoop& GtkPlatform::Loop() { return ports_->loop; }
BrowserRuntime& GtkPlatform::Browser() { return ports_->browser; }

std::unique_ptr<GtkPlatform> CreateGtkPlatform() {
  // A failed open still yields a platform, one whose HasDisplay is false.
  const bool hasDisplay = OpenDisplay(ApplicationIdBesideExecutable());
  return std::make_unique<GtkPlatform>(hasDisplay);
}

}  // namespace arbora
