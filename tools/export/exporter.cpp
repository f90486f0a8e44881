/*
 * Runs a whole export from options to finished outputs. ExportApp first reads the settings and
 * checks the runtime, plug-ins, formats, target folders and packed files, and only then creates
 * the output folder. It builds the app folder next, and after that each chosen format makes its
 * own output. Outputs are registered with one PartialOutputs, whose Keep() is reached only when no
 * step has thrown.
 */
#include "export/exporter.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "arbora/common/app_layout.h"
#include "arbora/common/application_id.h"
#include "arbora/config/app_config.h"
#include "export/app_metadata.h"
#include "export/export_check.h"
#include "export/formats/folder/app_folder.h"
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
  // Both handlers are needed: the JSON library's exceptions do not derive from std::runtime_error.
  try {
    ParseAppConfig(text, config, &report);
  } catch (const nlohmann::json::exception&) {
    parsed = false;
  } catch (const std::runtime_error&) {
    parsed = false;
  }
  // The report goes out before the throw, so a refused file still gets its details shown; that is
  // why the handlers above only set a flag.
  for (const auto& line : ReportLines(report, path.string())) note(line);
  if (!parsed) throw std::runtime_error(path.string() + ": arbora would refuse it, so no export");
  return config;
}

// The export's date, for the release it describes.
std::string Today() {
  // system_clock counts in UTC, so near midnight this can differ from the local date.
  const std::chrono::year_month_day date{
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

void CheckPlugins(const std::vector<fs::path>& plugins) {
  for (const fs::path& plugin : plugins) {
    const std::string name = plugin.filename().string();
    // A bare ".ext.so" is seven characters and is refused, as nothing stands before the ending;
    // the size test also keeps the subtraction from wrapping.
    if (name.size() <= 7 || name.substr(name.size() - 7) != ".ext.so") {
      throw std::runtime_error(plugin.string() + ": a plug-in's file name must end in .ext.so");
    }
    if (!fs::is_regular_file(plugin)) throw std::runtime_error(plugin.string() + ": no such file");
  }
}

using ChosenFormat = std::pair<const FormatEntry*, std::unique_ptr<ExportFormat>>;

// The asked formats in the table's order, each once.
std::vector<ChosenFormat> ChooseFormats(const std::vector<std::string>& names) {
  // The names are all checked before the first format is created.
  for (const std::string& name : names) {
    if (FindFormat(name) == nullptr) {
      throw std::runtime_error("unknown format \"" + name + "\"; the formats are " + FormatNames());
    }
  }
  std::vector<ChosenFormat> chosen;
  for (const FormatEntry& entry : Formats()) {
    if (std::find(names.begin(), names.end(), entry.name) != names.end()) {
      chosen.emplace_back(&entry, entry.create());
    }
  }
  return chosen;
}

}  // namespace

// Works byte by byte: "My Game" gives My-Game, a slash becomes a hyphen, and a two-byte UTF-8
// letter becomes two. Different names can give the same result.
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
  CheckRuntimeFolder(options.runtimeFolder, options.downloadModule);
  CheckPlugins(options.plugins);
  const AppConfig config = ReadConfig(options.packageJson, note);
  const std::string file = AppFileName(config.name);
  // Docks find the running window's entry by its app id (WM_CLASS on X11).
  const std::string applicationId = ApplicationIdForName(config.name);
  const AppMetadata app =
      ReadAppMetadata(ReadText(options.packageJson), config.title, applicationId, Today(), note);
  const bool fixedInPackage = config.distributionMode == DistributionMode::Fixed;
  // Either source is enough; fixedInPackage stays separate because MakeAppFolder is given both.
  const bool fixed = options.fixedRuntime || fixedInPackage;
  ExportResult result{options.outputFolder / file, {}, {}, {}, {}};
  // The check below finds the icon among the packed files.
  fs::path icon;
  if (!config.icon.empty()) icon = options.webFolder / config.icon.substr(kContentFolder.size());
  const FormatInputs inputs{options, app, file, result.appFolder, icon, !fixed};
  std::vector<ChosenFormat> formats = ChooseFormats(options.formats);
  // Each format has its say before the app folder is built, so a late one cannot fail its check
  // after earlier ones were made.
  for (const auto& [entry, format] : formats) format->Check(inputs);

  if (options.debugSymbols) result.debugSymbols = options.outputFolder / (file + "-debug");
  for (const fs::path& folder : {result.appFolder, result.debugSymbols}) {
    // debugSymbols is empty when not asked for. An existing folder is refused, not merged into or
    // replaced.
    if (!folder.empty() && fs::exists(folder)) {
      throw std::runtime_error(folder.string() + " exists; remove it, or export elsewhere");
    }
  }
  // A copy, as options is const; the ignore file's patterns go after those already in exclude.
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
  // Registered before MakeAppFolder starts, so partial knows of a half-written folder when that
  // throws.
  partial.Add(result.appFolder);
  if (!result.debugSymbols.empty()) partial.Add(result.debugSymbols);
  result.requirements = MakeAppFolder(
      {options, app, file, config.title, icon, fixed, fixedInPackage, result.packed.files},
      result.appFolder, result.debugSymbols, note);
  // Takes the app folder's path, so it comes after MakeAppFolder; the same tree is handed to each
  // format.
  SharedSystemTree tree({result.appFolder, file, {}, app, icon},
                        options.outputFolder / ("." + file + ".system-tree"));
  for (const auto& [entry, format] : formats) {
    result.made.push_back({entry, format->Make(inputs, tree)});
    // A format's path is known only once Make has returned.
    partial.Add(result.made.back().path);
  }
  partial.Keep();
  return result;
}

}  // namespace arbora::pack
