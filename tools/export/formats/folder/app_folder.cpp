#include "export/formats/folder/app_folder.h"

#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "arbora/common/app_layout.h"
#include "arbora/installer_backend/download_module.h"
#include "elf/elf_files.h"
#include "export/fixed-runtime/fixed_runtime.h"
#include "export/store_texts.h"
#include "export/system_needs.h"
#include "export/system_tree.h"
#include "io/export_io.h"

namespace arbora::pack {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kContentFolder = app_layout::kContentFolder;
// What the player starts is the floor check; it runs arbora, renamed, when the system has what
// system-needs.txt lists.
constexpr std::string_view kStartProgram = "arbora-start";
constexpr std::string_view kMainProgram = "arbora-main";
constexpr std::string_view kSystemNeedsFile = "system-needs.txt";

// The copied package.json with settings.distribution-mode "fixed", members kept in their order.
void SetFixedMode(const fs::path& packageJson) {
  auto root = nlohmann::ordered_json::parse(ReadText(packageJson));
  auto& settings = root["settings"];
  if (!settings.is_object()) settings = nlohmann::ordered_json::object();
  settings["distribution-mode"] = "fixed";
  WriteText(packageJson, root.dump(2) + "\n", kReadable);
}

void WriteInstallScript(const fs::path& script, const std::string& installed,
                        const std::string& desktopFile) {
  WriteText(script,
            "#!/bin/sh\n"
            "# Installs this app's desktop entry for the current user, pointing at this folder.\n"
            "set -e\n"
            "dir=$(cd \"$(dirname \"$0\")\" && pwd)\n"
            "apps=\"${XDG_DATA_HOME:-$HOME/.local/share}/applications\"\n"
            "mkdir -p \"$apps\"\n"
            "escaped=$(printf '%s' \"$dir\" | sed 's/[\\\\|&]/\\\\&/g')\n"
            "sed \"s|" +
                installed + "|$escaped|g\" \"$dir/" + desktopFile + "\" > \"$apps/" + desktopFile +
                "\"\n"
                "echo \"installed $apps/" +
                desktopFile + "\"\n",
            kRunnable);
}

}  // namespace

std::vector<std::string> PlayerFiles(bool downloadModule) {
  std::vector<std::string> files{"arbora", std::string(kStartProgram), app_layout::kTrellisFile,
                                 app_layout::kBrowserModuleFile, app_layout::kWebExtensionFolder};
  if (downloadModule) files.emplace_back(kDownloadModuleFile);
  return files;
}

void CheckRuntimeFolder(const fs::path& runtimeFolder, bool downloadModule) {
  if (!fs::is_regular_file(runtimeFolder / "arbora")) {
    throw std::runtime_error(runtimeFolder.string() +
                             ": no arbora runtime here; install it with cmake --install <build> "
                             "--component runtime, or name its folder with --runtime");
  }
  for (const std::string& name : PlayerFiles(downloadModule)) {
    // Without Trellis arbora runs, with no plug-ins.
    if (name != app_layout::kTrellisFile && !fs::exists(runtimeFolder / name)) {
      throw std::runtime_error(runtimeFolder.string() + ": the runtime lacks " + name +
                               "; build it, or name a complete runtime folder with --runtime");
    }
  }
}

std::string LibstdcxxRelease(const std::string& glibcxx) {
  // The GCC release whose libstdc++ first defines GLIBCXX_3.4.<n>.
  static const std::map<std::string, std::string> releases{
      {"3.4.28", "10"},   {"3.4.29", "11"}, {"3.4.30", "12"}, {"3.4.31", "13"},
      {"3.4.32", "13.2"}, {"3.4.33", "14"}, {"3.4.34", "15"}};
  const auto release = releases.find(glibcxx);
  return release == releases.end() ? "" : release->second;
}

std::string Requirements(const std::string& architecture, const std::string& glibc,
                         const std::string& libstdcxx, const std::string& fixedEngine) {
  std::string text = "Linux " + architecture + " with glibc " + glibc + " or newer";
  if (!libstdcxx.empty()) {
    text += ", the C++ run-time libstdc++ with GLIBCXX_" + libstdcxx + " or newer";
    const auto gcc = LibstdcxxRelease(libstdcxx);
    if (!gcc.empty()) text += " (that of GCC " + gcc + ")";
  }
  text += " and GTK 3 (Debian and Ubuntu: libgtk-3-0)";
  if (fixedEngine.empty()) {
    return text +
           ", and WebKitGTK 4.1 with GStreamer's base and good plug-ins for sound and video "
           "(Debian and Ubuntu: sudo apt install libwebkit2gtk-4.1-0 gstreamer1.0-plugins-base "
           "gstreamer1.0-plugins-good).";
  }
  return text + ". WebKitGTK " + fixedEngine +
         " comes with the game, in webview2/, with GStreamer and its plug-ins for sound and "
         "video; from the system it takes only what every desktop has: the C and C++ run-time, "
         "GTK 3, the X11 or Wayland client libraries, the GL/EGL/GLES/GBM/DRM graphics drivers, "
         "ALSA or PulseAudio, fontconfig and FreeType, D-Bus.";
}

std::string ReadmeText(const std::string& title, const std::string& requirements) {
  return title +
         "\n\nStart ./arbora in this folder, or run ./install-desktop-entry once to add the game "
         "to the desktop's menu.\n\nThis system needs: " +
         requirements +
         "\n\n./arbora checks this first and says, in a window and on standard error, what is "
         "missing or too old (the list it checks is system-needs.txt).\n";
}

std::string MakeAppFolder(const AppFolderInputs& inputs, const fs::path& appFolder,
                          const fs::path& debugFolder,
                          const std::function<void(const std::string&)>& note) {
  const ExportOptions& options = inputs.options;
  fs::create_directories(appFolder);
  for (const std::string& name : PlayerFiles(options.downloadModule)) {
    if (fs::exists(options.runtimeFolder / name)) {
      fs::copy(options.runtimeFolder / name, appFolder / name, fs::copy_options::recursive);
    }
  }
  fs::rename(appFolder / "arbora", appFolder / kMainProgram);
  fs::rename(appFolder / kStartProgram, appFolder / "arbora");
  fs::copy_file(options.packageJson, appFolder / app_layout::kPackageFile);
  for (const fs::path& plugin : options.plugins) {
    fs::copy_file(plugin, appFolder / plugin.filename());
  }
  if (inputs.fixed && !inputs.fixedInPackage) SetFixedMode(appFolder / app_layout::kPackageFile);
  // Players get release binaries whatever the build was; the game's plug-ins too.
  StripShipped(appFolder, debugFolder);
  const std::string engine = inputs.fixed ? AddFixedRuntime(appFolder, note).webkitVersion : "";
  SetLibraryModes(appFolder);
  SystemNeeds needs = FindSystemNeeds(appFolder, appFolder / kMainProgram);
  if (inputs.fixed) {
    for (const char* library : kEngineOpensFromSystem) needs[library].required = true;
  }
  WriteText(appFolder / kSystemNeedsFile, SystemNeedsText(needs), kReadable);
  std::string requirements = Requirements(CommandLine("uname -m"), HighestVersion(needs, "GLIBC_"),
                                          HighestVersion(needs, "GLIBCXX_"), engine);

  const fs::path bundle = appFolder / kContentFolder / app_layout::kBundleFile;
  fs::create_directories(appFolder / kContentFolder);
  WriteBundle(inputs.packed, bundle, [](const PackProgress&) {});

  // The desktop wants the icon as a file of its own; the window finds it in the bundle.
  std::string icon;
  if (!inputs.icon.empty()) {
    icon = inputs.fileName + inputs.icon.extension().string();
    fs::copy_file(inputs.icon, appFolder / icon);
  }
  // The app folder's desktop entry expects the folder where a system package installs it;
  // install-desktop-entry writes the folder's real place instead.
  const std::string installed = std::string(kSystemInstallRoot) + inputs.fileName;
  const std::string desktopFile = inputs.app.id + ".desktop";
  WriteText(appFolder / desktopFile,
            DesktopEntry(inputs.app, installed, icon.empty() ? "" : installed + "/" + icon),
            kReadable);
  WriteText(appFolder / "README.txt", ReadmeText(inputs.title, requirements), kReadable);
  WriteInstallScript(appFolder / "install-desktop-entry", installed, desktopFile);
  return requirements;
}

}  // namespace arbora::pack
