#include "exporter.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "arbora/host/app_config.h"

// Handed to posix_spawnp so that the tools run with this program's environment.
extern char** environ;

namespace arbora::pack {
namespace fs = std::filesystem;
namespace {

// The closing slash matters: ExportApp tests icon paths for this prefix and cuts off its length,
// so "www/icon.png" becomes "icon.png".
constexpr std::string_view kContentFolder = "www/";
// Where the desktop entry in the app folder expects the folder; install-desktop-entry puts in
// the folder's real place.
constexpr std::string_view kInstallRoot = "/opt/";

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path.string() + ": cannot be read");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Closing before the check matters: the stream buffers its output, so a full disk may show up only
// when the last bytes are flushed. The permissions replace those the file was created with,
// whatever the umask was.
void WriteText(const fs::path& path, const std::string& text, fs::perms perms) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) throw std::runtime_error(path.string() + ": cannot be written");
  fs::permissions(path, perms);
}

// Removes a folder tree unless told to keep it.
class PartialTree {
 public:
  explicit PartialTree(fs::path folder) : folder_(std::move(folder)) {}
  // Not copyable, because each copy would remove the folder when it goes out of scope.
  PartialTree(const PartialTree&) = delete;
  PartialTree& operator=(const PartialTree&) = delete;
  // Uses the overload that reports through an error code. This may run while another exception is
  // under way, and a second one leaving a destructor would end the program.
  ~PartialTree() {
    std::error_code ignored;
    if (!kept_) fs::remove_all(folder_, ignored);
  }
  void Keep() { kept_ = true; }

 private:
  fs::path folder_;
  bool kept_ = false;
};

// Reads package.json by the runtime's own rules, so that an app the runtime would refuse is not
// exported. Every line of the report goes to note, for a good configuration as well.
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
  // Reported before the throw below, whose message does not say what was wrong. This is why the
  // parse errors are caught and remembered rather than passed on.
  for (const auto& line : ReportLines(report, path.string())) note(line);
  if (!parsed) throw std::runtime_error(path.string() + ": arbora would refuse it, so no export");
  return config;
}

// A desktop entry value: one line, backslashes escaped.
std::string EntryValue(const std::string& text) {
  std::string value;
  for (const char c : text) {
    if (c == '\\') value += "\\\\";
    else if (c == '\n') value += "\\n";
    else if (c == '\r') value += "\\r";
    else value += c;
  }
  return value;
}

// Runs a tool found through PATH and waits for it. No shell is involved, so spaces and quotes in
// paths need no escaping. Throws when the tool cannot start, is killed by a signal or exits with
// anything but 0.
void RunTool(std::vector<std::string> args, const fs::path& output) {
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which is therefore taken by value and must not
  // change until the tool has started. The list has to end in a null pointer.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + args[0] + " to write " + output.string());
  }
  int status = 0;
  // A signal can interrupt the wait before the tool has ended; the wait is then repeated.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::error_code ignored;
    // A failed tool may leave half a file, which could be taken for a good archive.
    fs::remove(output, ignored);
    throw std::runtime_error(args[0] + " failed to write " + output.string());
  }
}

std::string DebianArchitecture() {
  // The pointer closes the pipe on each way out, the throw below included.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen("dpkg --print-architecture", "r"), ::pclose);
  char line[64] = {};
  // If the shell finds no dpkg, it prints nothing to the pipe, so the failure shows up here as an
  // empty answer.
  if (!pipe || std::fgets(line, sizeof line, pipe.get()) == nullptr) {
    throw std::runtime_error("dpkg --print-architecture gave no answer: is this a Debian system?");
  }
  std::string architecture(line);
  // The answer ends with a line break, so "amd64\n" becomes "amd64". The cast is needed because
  // isspace is undefined for negative values other than EOF.
  while (!architecture.empty() && std::isspace(static_cast<unsigned char>(architecture.back()))) {
    architecture.pop_back();
  }
  return architecture;
}

// The npm "version" member, which Debian versions mostly accept as it is.
std::string PackageVersion(const fs::path& packageJson) {
  // The last argument turns exceptions off: text that is not JSON gives a value that is no object.
  // That case, a missing member and a member that is no string all end in "0", which
  // MakeDebianFields accepts.
  const auto root = nlohmann::json::parse(ReadText(packageJson), nullptr, false);
  const auto it = root.is_object() ? root.find("version") : root.end();
  return it != root.end() && it->is_string() ? it->get<std::string>() : "0";
}

// The Debian tree lives beside the app folder only while dpkg-deb reads it.
fs::path BuildDebianPackage(const fs::path& appFolder, const std::string& file,
                            const DebianFields& fields, const std::string& entry,
                            const fs::path& outputFolder) {
  const fs::path stage = outputFolder / ("." + file + ".deb-tree");
  // Clears what an interrupted run left behind; the copy below would fail on files already there.
  fs::remove_all(stage);
  // Keep is not called on this guard, so the tree goes away after success as well as after a
  // failure.
  PartialTree cleanup(stage);
  fs::create_directories(stage / "DEBIAN");
  fs::create_directories(stage / "usr/share/applications");
  fs::create_directories(stage / "opt");
  fs::copy(appFolder, stage / "opt" / file, fs::copy_options::recursive);
  const auto readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read;
  WriteText(stage / "DEBIAN/control", DebianControl(fields), readable);
  WriteText(stage / "usr/share/applications" / (file + ".desktop"), entry, readable);
  const fs::path deb =
      outputFolder / (fields.name + "_" + fields.version + "_" + fields.architecture + ".deb");
  RunTool({"dpkg-deb", "--root-owner-group", "--build", stage.string(), deb.string()}, deb);
  return deb;
}


// Finds wrong paths before anything is written, with messages that say how to put them right.
void CheckInputs(const ExportOptions& options) {
  if (!fs::is_regular_file(options.runtimeFolder / "arbora")) {
    throw std::runtime_error(options.runtimeFolder.string() +
                             ": no arbora runtime here; install it with cmake --install <build> "
                             "--component runtime, or name its folder with --runtime");
  }
  for (const fs::path& plugin : options.plugins) {
    const std::string name = plugin.filename().string();
    // The ending is seven characters long, and a file named just ".ext.so" is refused as well,
    // since it has no name before it. The length test also keeps the subtraction from going below
    // zero.
    if (name.size() <= 7 || name.substr(name.size() - 7) != ".ext.so") {
      throw std::runtime_error(plugin.string() + ": a plug-in's file name must end in .ext.so");
    }
    if (!fs::is_regular_file(plugin)) throw std::runtime_error(plugin.string() + ": no such file");
  }
}

}  // namespace

// Makes the name used for the app folder, the archive and the desktop entry. "My Game!" becomes
// "My-Game-". It works byte by byte, so a letter that takes two bytes in UTF-8 becomes two dashes;
// a slash is replaced too and cannot add a folder level.
std::string AppFileName(const std::string& name) {
  std::string file;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    file += plain ? c : '-';
  }
  return file;
}

// Derives the package name and refuses what Debian would not accept. "My_Game" becomes "my-game".
// The title is passed on unchanged, because DebianControl escapes it.
DebianFields MakeDebianFields(const std::string& fileName, const std::string& version,
                              const std::string& architecture, const std::string& title) {
  std::string name;
  for (const char c : fileName) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '.' ||
        lower == '-' || lower == '+') {
      name += lower;
    } else if (lower == '_') {
      name += '-';
    }
  }
  const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  // Covers an empty name as well: the size is tested first, so front() is not called on an empty
  // string.
  if (name.size() < 2 || !alnum(name.front())) {
    throw std::runtime_error("\"" + fileName + "\" gives no Debian package name; use a name of "
                             "letters, digits and '-', beginning with a letter or digit");
  }
  const bool versionOk =
      !version.empty() && version.front() >= '0' && version.front() <= '9' &&
      version.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.+~-") ==
          std::string::npos;
  if (!versionOk) {
    throw std::runtime_error("version \"" + version + "\" is not a Debian version; it must begin "
                             "with a digit and hold only letters, digits and . + ~ -");
  }
  return {name, version, architecture, title};
}

// The title goes through EntryValue so that a line break in it becomes the two characters \n and
// cannot start a new field.
std::string DebianControl(const DebianFields& fields) {
  return "Package: " + fields.name + "\nVersion: " + fields.version +
         "\nArchitecture: " + fields.architecture + "\nMaintainer: " + fields.name +
         " packager <" + fields.name + "@localhost>\nDepends: " + kDebianDepends +
         "\nSection: games\nPriority: optional\nDescription: " + EntryValue(fields.title) +
         "\n Packed with arbora-pack export.\n";
}

// For the folder /opt/demo this gives Exec="/opt/demo/arbora" and Path=/opt/demo. The quotes keep
// a folder name with spaces together as one program path.
std::string DesktopEntry(const std::string& title, const std::string& folder, const std::string& icon) {
  std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + EntryValue(title) +
                      "\nExec=\"" + EntryValue(folder) + "/arbora\"\nPath=" + EntryValue(folder) +
                      "\n";
  // With an empty icon the whole line is left out.
  if (!icon.empty()) entry += "Icon=" + EntryValue(folder + "/" + icon) + "\n";
  return entry + "Terminal=false\nCategories=Game;\n";
}

// The order is the contract: checks first, then the app folder, then the archives made from it.
// Paths in the result stay empty for packages that were not asked for.
ExportResult ExportApp(const ExportOptions& options,
                       const std::function<void(const std::string&)>& note) {
  CheckInputs(options);
  const AppConfig config = ReadConfig(options.packageJson, note);
  const std::string file = AppFileName(config.name);
  // Checked before anything is written.
  const DebianFields debian =
      options.debianPackage ? MakeDebianFields(file, PackageVersion(options.packageJson),
                                               DebianArchitecture(), config.title)
                            : DebianFields();
  ExportResult result{options.outputFolder / file, {}, {}};
  // An existing folder is refused, not merged. The test has to come before the guard below, which
  // would otherwise delete the user's earlier export when this one fails.
  if (fs::exists(result.appFolder)) {
    throw std::runtime_error(result.appFolder.string() + " exists; remove it, or export elsewhere");
  }
  fs::create_directories(options.outputFolder);
  PartialTree partial(result.appFolder);
  // The copy makes the app folder itself but not its parents, which is why the output folder is
  // created first.
  fs::copy(options.runtimeFolder, result.appFolder, fs::copy_options::recursive);
  fs::copy_file(options.packageJson, result.appFolder / "package.json");
  for (const fs::path& plugin : options.plugins) {
    // copy_file fails when the target exists, so a plug-in cannot silently replace a runtime file
    // or another plug-in of the same name.
    fs::copy_file(plugin, result.appFolder / plugin.filename());
  }

  fs::create_directories(result.appFolder / kContentFolder);
  const fs::path bundle = result.appFolder / kContentFolder / "assets.dat";
  const CollectedInputs inputs = CollectInputs(options.webFolder, bundle, options.collect, note);
  WriteBundle(inputs.files, bundle, [](const PackProgress&) {});

  // The desktop wants the icon as a file of its own; the window finds it in the bundle.
  std::string icon;
  if (!config.icon.empty()) {
    // Tests for the prefix "www/": "www/icons/app.png" is looked up as icons/app.png in the web
    // folder. Any other path leaves source empty, which leads to the note below; a missing icon
    // does not stop the export.
    const fs::path source = config.icon.rfind(kContentFolder, 0) == 0
                                ? options.webFolder / config.icon.substr(kContentFolder.size())
                                : fs::path();
    if (!source.empty() && fs::is_regular_file(source)) {
      icon = file + source.extension().string();
      fs::copy_file(source, result.appFolder / icon);
    } else {
      note("window.icon " + config.icon + " is not a file of the web folder (" +
           std::string(kContentFolder) + "...): the desktop entry has no icon");
    }
  }
  const std::string installed = std::string(kInstallRoot) + file;
  const std::string entry = DesktopEntry(config.title, installed, icon);
  WriteText(result.appFolder / (file + ".desktop"), entry,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  WriteText(result.appFolder / "install-desktop-entry",
            "#!/bin/sh\n"
            "# Installs this app's desktop entry for the current user, pointing at this folder.\n"
            "set -e\n"
            "dir=$(cd \"$(dirname \"$0\")\" && pwd)\n"
            "apps=\"${XDG_DATA_HOME:-$HOME/.local/share}/applications\"\n"
            "mkdir -p \"$apps\"\n"
            "escaped=$(printf '%s' \"$dir\" | sed 's/[\\\\|&]/\\\\&/g')\n"
            "sed \"s|" + installed + "|$escaped|g\" \"$dir/" + file + ".desktop\" > \"$apps/" +
                file + ".desktop\"\n"
                "echo \"installed $apps/" + file + ".desktop\"\n",
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);

  if (options.archive) {
    result.archive = options.outputFolder / (file + ".tar.gz");
    // Changing to the output folder first makes the paths in the archive begin with the app
    // folder's name instead of the full path on this machine.
    RunTool({"tar", "-C", options.outputFolder.string(), "-czf", result.archive.string(), file},
            result.archive);
  }
  if (options.debianPackage) {
    result.debianPackage = BuildDebianPackage(result.appFolder, file, debian, entry,
                                              options.outputFolder);
  }
  // Comes last on purpose: if either archive fails, the exception passes the guard and the app
  // folder is removed, so the export can be repeated without clearing it by hand.
  partial.Keep();
  return result;
}

}  // namespace arbora::pack
