#include "export/exporter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "arbora/common/app_layout.h"
#include "arbora/common/application_id.h"
#include "arbora/config/app_config.h"
#include "export/app_metadata.h"
#include "export/export_check.h"
#include "export/fixed-runtime/fixed_runtime.h"
#include "export/formats/debian/debian_package.h"
#include "export/formats/rpm/rpm_package.h"
#include "export/formats/single-file/single_file_app.h"
#include "export/system_tree.h"
#include "io/export_io.h"
#include "pack/path_patterns.h"

namespace arbora::pack {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kContentFolder = app_layout::kContentFolder;

AppConfig ReadConfig(const fs::path& path, const std::function<void(const std::string&)>& note) {
  AppConfig config;
  ConfigReport report;
  const std::string text = ReadText(path);
  bool parsed = true;
  try {
    ParseAppConfig(text, config, &report);
  } catch (const nlohmann::json::exception&) {
    parsed = false;
  } catch (const std::runtime_error&) {
    parsed = false;
  }
  for (const auto& line : ReportLines(report, path.string())) note(line);
  if (!parsed) throw std::runtime_error(path.string() + ": arbora would refuse it, so no export");
  return config;
}

// The export's date, for the release it describes.
std::string Today() {
  const std::chrono::year_month_day date{
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

void CheckInputs(const ExportOptions& options) {
  if (!fs::is_regular_file(options.runtimeFolder / "arbora")) {
    throw std::runtime_error(options.runtimeFolder.string() +
                             ": no arbora runtime here; install it with cmake --install <build> "
                             "--component runtime, or name its folder with --runtime");
  }
  for (const fs::path& plugin : options.plugins) {
    const std::string name = plugin.filename().string();
    if (name.size() <= 7 || name.substr(name.size() - 7) != ".ext.so") {
      throw std::runtime_error(plugin.string() + ": a plug-in's file name must end in .ext.so");
    }
    if (!fs::is_regular_file(plugin)) throw std::runtime_error(plugin.string() + ": no such file");
  }
}

// The programs the chosen formats need, before anything is written.
void CheckFormatTools(const ExportOptions& options) {
  if (options.rpmPackage && std::system("command -v rpmbuild >/dev/null 2>&1") != 0) {
    throw std::runtime_error(
        "an .rpm needs rpmbuild; install it (Debian and Ubuntu: sudo apt install rpm)");
  }
  if (options.singleFile && !fs::is_regular_file(options.singleFileStarter)) {
    throw std::runtime_error(options.singleFileStarter.string() +
                             ": no single-file starter here; install it with cmake --install "
                             "<build> --component tools");
  }
}

// The copied package.json with settings.distribution-mode "fixed", members kept in their order.
void SetFixedMode(const fs::path& packageJson) {
  auto root = nlohmann::ordered_json::parse(ReadText(packageJson));
  auto& settings = root["settings"];
  if (!settings.is_object()) settings = nlohmann::ordered_json::object();
  settings["distribution-mode"] = "fixed";
  WriteText(packageJson, root.dump(2) + "\n", kReadable);
}

}  // namespace

std::string Requirements(const std::string& architecture, const std::string& glibc,
                         const std::string& fixedEngine) {
  std::string text = "Linux " + architecture + " with glibc " + glibc +
                     " or newer and GTK 3 (Debian and Ubuntu: libgtk-3-0)";
  if (fixedEngine.empty()) {
    return text +
           ", and WebKitGTK 4.1 with GStreamer's base and good plug-ins for sound and video "
           "(Debian and Ubuntu: sudo apt install libwebkit2gtk-4.1-0 gstreamer1.0-plugins-base "
           "gstreamer1.0-plugins-good).";
  }
  return text + ". WebKitGTK " + fixedEngine +
         " comes with the game, in webview2/; from the system it takes only what every desktop "
         "has: the C and C++ run-time, GTK 3, the X11 or Wayland client libraries, the "
         "GL/EGL/GBM/DRM graphics drivers, ALSA, fontconfig and FreeType.";
}

std::string ReadmeText(const std::string& title, const std::string& requirements) {
  return title +
         "\n\nStart ./arbora in this folder, or run ./install-desktop-entry once to add the game "
         "to the desktop's menu.\n\nThis system needs: " +
         requirements + "\n";
}

std::string AppFileName(const std::string& name) {
  std::string file;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    file += plain ? c : '-';
  }
  return file;
}

ExportResult ExportApp(const ExportOptions& options,
                       const std::function<void(const std::string&)>& note) {
  CheckInputs(options);
  const AppConfig config = ReadConfig(options.packageJson, note);
  const std::string file = AppFileName(config.name);
  // Docks find the running window's entry by its app id (WM_CLASS on X11).
  const std::string applicationId = ApplicationIdForName(config.name);
  // Checked before anything is written.
  const AppMetadata app =
      ReadAppMetadata(ReadText(options.packageJson), config.title, applicationId, Today(), note);
  // The RPM package takes the Debian package's name and version.
  const DebianFields debian =
      options.debianPackage || options.rpmPackage ? MakeDebianFields(file, app) : DebianFields();
  const RpmFields rpm =
      options.rpmPackage ? MakeRpmFields(debian.name, debian.version, app) : RpmFields();
  CheckFormatTools(options);
  ExportResult result{options.outputFolder / file, {}, {}, {}, {}, {}, {}, {}};
  if (options.debugSymbols) result.debugSymbols = options.outputFolder / (file + "-debug");
  for (const fs::path& folder : {result.appFolder, result.debugSymbols}) {
    if (!folder.empty() && fs::exists(folder)) {
      throw std::runtime_error(folder.string() + " exists; remove it, or export elsewhere");
    }
  }
  CollectOptions collect = options.collect;
  const fs::path ignoreFile = options.webFolder / kIgnoreFile;
  if (fs::is_regular_file(ignoreFile)) {
    for (std::string& pattern : IgnoreFilePatterns(ReadText(ignoreFile))) {
      collect.exclude.push_back(std::move(pattern));
    }
  }
  const fs::path bundle = result.appFolder / kContentFolder / app_layout::kBundleFile;
  result.packed = CollectInputs(options.webFolder, bundle, collect, note);
  CheckExport({config.main, config.icon, config.contentMode == ContentMode::Remote,
               options.packageJson, options.webFolder},
              result.packed.files, note);

  fs::create_directories(options.outputFolder);
  PartialOutputs partial;
  partial.Add(result.appFolder);
  fs::copy(options.runtimeFolder, result.appFolder, fs::copy_options::recursive);
  fs::copy_file(options.packageJson, result.appFolder / app_layout::kPackageFile);
  for (const fs::path& plugin : options.plugins) {
    fs::copy_file(plugin, result.appFolder / plugin.filename());
  }
  const bool fixed = options.fixedRuntime || config.distributionMode == DistributionMode::Fixed;
  if (fixed && config.distributionMode != DistributionMode::Fixed) {
    SetFixedMode(result.appFolder / app_layout::kPackageFile);
  }
  // Players get release binaries whatever the build was; the game's plug-ins too.
  if (!result.debugSymbols.empty()) partial.Add(result.debugSymbols);
  StripShipped(result.appFolder, result.debugSymbols);
  const std::string engine = fixed ? AddFixedRuntime(result.appFolder, note).webkitVersion : "";
  result.requirements =
      Requirements(CommandLine("uname -m"), NeededGlibc(result.appFolder), engine);

  fs::create_directories(result.appFolder / kContentFolder);
  WriteBundle(result.packed.files, bundle, [](const PackProgress&) {});

  // The desktop wants the icon as a file of its own; the window finds it in the bundle. The
  // check above found it among the packed files.
  std::string icon;
  fs::path iconSource;
  if (!config.icon.empty()) {
    iconSource = options.webFolder / config.icon.substr(kContentFolder.size());
    icon = file + iconSource.extension().string();
    fs::copy_file(iconSource, result.appFolder / icon);
  }
  // The app folder's desktop entry expects the folder where a system package installs it;
  // install-desktop-entry writes the folder's real place instead.
  const std::string installed = std::string(kSystemInstallRoot) + file;
  const std::string desktopFile = applicationId + ".desktop";
  WriteText(result.appFolder / desktopFile,
            DesktopEntry(app, installed, icon.empty() ? "" : installed + "/" + icon), kReadable);
  WriteText(result.appFolder / "README.txt", ReadmeText(config.title, result.requirements),
            kReadable);
  WriteText(result.appFolder / "install-desktop-entry",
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

  if (options.archive) {
    result.archive = options.outputFolder / (file + ".tar.gz");
    partial.Add(result.archive);
    RunTool({"tar", "-C", options.outputFolder.string(), "-czf", result.archive.string(), file},
            result.archive);
  }
  if (options.debianPackage) {
    result.debianPackage =
        BuildDebianPackage({result.appFolder, file, debian.name, app, iconSource}, debian,
                           options.outputFolder, !fixed);
    partial.Add(result.debianPackage);
  }
  if (options.rpmPackage) {
    const fs::path tree = options.outputFolder / ("." + file + ".rpm-tree");
    PartialOutputs staged;
    staged.Add(tree);
    StageSystemTree({result.appFolder, file, debian.name, app, iconSource}, tree);
    result.rpmPackage = BuildRpmPackage(tree, rpm, file, options.outputFolder);
    partial.Add(result.rpmPackage);
  }
  if (options.singleFile) {
    result.singleFile =
        BuildSingleFile(result.appFolder, file, options.singleFileStarter, options.outputFolder);
  }
  partial.Keep();
  return result;
}

}  // namespace arbora::pack
