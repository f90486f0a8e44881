// arbora-pack: writes, lists and verifies asset bundles (www/assets.dat).
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arbora/bundle/asset_bundle.h"
#include "arbora/common/app_layout.h"
#include "arbora/posix/posix_file_system.h"
#include "export/exporter.h"
#include "export/formats/formats.h"
#include "pack/bundle_check.h"
#include "pack/packer.h"

namespace {

namespace fs = std::filesystem;

// These two values are also spelled out in the last line of kUsage, so both places have to change
// together.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Progress redraws its line after another 250 files or another 16 MiB (16 << 20 bytes), whichever
// comes first, so packing many small files does not flood the terminal.
constexpr std::uint64_t kProgressFiles = 250;
constexpr std::uint64_t kProgressBytes = 16ull << 20;
// These cap only the names that are printed: ReportHidden stops after 3, the pattern list in
// PrintPackSummary after 10. The counts printed beside them stay complete.
constexpr std::size_t kHiddenNamesShown = 3;
constexpr std::size_t kExcludedNamesShown = 10;

constexpr std::string_view kUsage =
    "usage: arbora-pack pack [--include-hidden] <folder> <bundle>\n"
    "                                  pack every file below <folder>; names beginning with '.'\n"
    "                                  are left out unless --include-hidden is given\n"
    "       arbora-pack list <bundle>  print size and name of each file\n"
    "       arbora-pack verify <bundle>\n"
    "                                  check the bundle as Arbora reads it\n"
    "       arbora-pack export [--plugin <file.ext.so>]... [--include-hidden] [--no-archive]\n"
    "                          [--exclude <pattern>]... [--format <list>] [--deb] [--fixed]\n"
    "                          [--debug-symbols] [--runtime <folder>]\n"
    "                          <web-folder> <package.json> <output-folder>\n"
    "                                  make <output-folder>/<name>/, the app folder players run\n"
    "                                  (runtime and plug-ins stripped, package.json,\n"
    "                                  www/assets.dat packed from <web-folder>, desktop entry and\n"
    "                                  icon), and <output-folder>/<name>.tar.gz of it. --format\n"
    "                                  takes a comma-separated list of tar (the .tar.gz, the\n"
    "                                  default), deb (a Debian package installing the folder to\n"
    "                                  /usr/lib/<name> with menu entry, icons, AppStream\n"
    "                                  metainfo and copyright from package.json), rpm (an RPM\n"
    "                                  package of the same files) and single (<name>.run, one\n"
    "                                  executable file); --deb adds deb, --no-archive drops tar;\n"
    "                                  --fixed (or settings.distribution-mode \"fixed\")\n"
    "                                  puts this machine's WebKitGTK 4.1 into <name>/webview2/;\n"
    "                                  --debug-symbols keeps the stripped debug information in\n"
    "                                  <name>-debug/. It checks first that the start page\n"
    "                                  (\"main\") and the icon are packed and the icon is an\n"
    "                                  image, and writes nothing if not. --exclude and the lines\n"
    "                                  of <web-folder>/.arboraignore leave out the paths they\n"
    "                                  match: * and ? within a name, ** across folders, a\n"
    "                                  trailing / for folders only\n"
    "       arbora-pack --help         this text\n"
    "exit codes: 0 success, 1 failure, 2 usage\n";

// A mistake in the command line: reported with a hint to the usage, exit code 2.
struct UsageError {
  // Holds the message without program name or usage text; main adds both. The struct does not
  // derive from std::exception, so only the dedicated handler in main catches it.
  std::string text;
};

// The mapping stays as long as the reader may use it: names point into it.
struct OpenedBundle {
  // Declared before the reader on purpose: members are destroyed in reverse order, so the reader
  // goes first and never outlives the memory it was attached to.
  std::unique_ptr<arbora::MappedFile> mapping;
  arbora::AssetBundle reader;
};

// Fills an object owned by the caller, because names taken from the reader are only good while the
// mapping lives. The order is fixed: check the file, map it, attach the memory, then read the
// index. On return the index has been read; any failure leaves by exception.
void ReadBundle(const fs::path& path, OpenedBundle& bundle) {
  arbora::pack::CheckBundleFile(path);
  bundle.mapping = arbora::PosixFileSystem().MapFile(path.string());
  if (!bundle.mapping) throw std::runtime_error(path.string() + ": cannot be opened");
  bundle.reader.AttachMemory(bundle.mapping->Data(), bundle.mapping->Size());
  try {
    // Index errors are caught here because this is where the path is known. A message reaches main
    // as the path, a colon and the text ExplainReadError makes of the original.
    bundle.reader.ReadIndex();
  } catch (const std::exception& error) {
    throw std::runtime_error(path.string() + ": " + arbora::pack::ExplainReadError(error.what()));
  }
}

// Rewrites one status line on a terminal; says nothing when standard error is not one.
class Progress {
 public:
  // The terminal test runs once, here. With standard error redirected to a file or pipe, Update
  // returns at once and the destructor prints nothing.
  explicit Progress(std::uint64_t total) : total_(total), terminal_(::isatty(STDERR_FILENO) == 1) {}
  ~Progress() {
    // Ends the status line, which Update leaves without a newline. This also runs while an
    // exception unwinds, so the error printed by main starts on a line of its own.
    if (shown_) std::cerr << '\n';
  }
  // A copy would have its own shown_ flag and print a second newline.
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Prints when either threshold is reached or the last file is done. With 600 small files it
  // prints at 250, 500 and 600; the last comes from the comparison with total_, as the next step
  // would be 750.
  void Update(const arbora::pack::PackProgress& done) {
    if (!terminal_ ||
        (done.files < nextFiles_ && done.bytes < nextBytes_ && done.files != total_)) {
      return;
    }
    // The carriage return moves back to the start of the line so that each status overwrites the
    // one before. The flush is needed because no newline follows.
    std::cerr << "\rarbora-pack: " << done.files << " of " << total_ << " files, "
              << (done.bytes >> 20) << " MiB" << std::flush;
    // One call can pass several steps, hence the loops. After a first file of 40 MiB, nextBytes_
    // goes from 16 through 32 to 48 MiB, while nextFiles_ stays at 250.
    shown_ = true;
    while (nextFiles_ <= done.files) nextFiles_ += kProgressFiles;
    while (nextBytes_ <= done.bytes) nextBytes_ += kProgressBytes;
  }

 private:
  std::uint64_t total_;
  bool terminal_;
  bool shown_ = false;
  std::uint64_t nextFiles_ = kProgressFiles;
  std::uint64_t nextBytes_ = kProgressBytes;
};

// Writes to standard error, apart from the result line that Pack puts on standard output. With
// five hidden entries it gives the count 5, the first three names and then an ellipsis.
void ReportHidden(const std::vector<std::string>& hidden) {
  if (hidden.empty()) return;
  std::cerr << "arbora-pack: left out " << hidden.size() << " hidden "
            << (hidden.size() == 1 ? "entry" : "entries") << " (";
  for (std::size_t i = 0; i < hidden.size() && i < kHiddenNamesShown; ++i) {
    std::cerr << (i == 0 ? "" : ", ") << hidden[i];
  }
  std::cerr << (hidden.size() > kHiddenNamesShown ? ", ..." : "")
            << "); --include-hidden packs them\n";
}

// What went into the bundle and what was left out, and why.
void PrintPackSummary(const arbora::pack::CollectedInputs& inputs, const fs::path& bundle) {
  // Sums the sizes of the inputs, so the figure is the packed content and not the size of the
  // bundle file, which also holds a header and a directory.
  std::uint64_t bytes = 0;
  for (const auto& input : inputs.files) bytes += input.size;
  std::cout << "packed " << inputs.files.size() << " files, " << bytes << " bytes into "
            << bundle.string() << '\n';
  if (!inputs.hidden.empty()) {
    std::cout << "left out " << inputs.hidden.size() << " hidden (--include-hidden packs them):";
    for (const std::string& name : inputs.hidden) std::cout << ' ' << name;
    std::cout << '\n';
  }
  // Each name is followed by the pattern that matched it, so a rule that is too broad can be
  // traced. Hidden names above are listed in full; these stop at kExcludedNamesShown.
  if (!inputs.excluded.empty()) {
    std::cout << "left out " << inputs.excluded.size() << " by pattern:";
    for (std::size_t i = 0; i < inputs.excluded.size() && i < kExcludedNamesShown; ++i) {
      std::cout << ' ' << inputs.excluded[i].name << " (" << inputs.excluded[i].pattern << ')';
    }
    std::cout << (inputs.excluded.size() > kExcludedNamesShown ? " ..." : "") << '\n';
  }
}

// Options and paths may come in any order; the first path is the folder, the second the bundle.
// The arguments are checked completely before the file system is touched.
int Pack(const std::vector<std::string_view>& args) {
  arbora::pack::CollectOptions options;
  std::vector<std::string_view> paths;
  for (const std::string_view arg : args) {
    if (arg == "--include-hidden") {
      // A lone "-" fails the length test and counts as a path. Anything longer that starts with a
      // dash must be a known option, so a folder named "-web" has to be given as "./-web".
      options.includeHidden = true;
    } else if (arg.size() > 1 && arg.front() == '-') {
      throw UsageError{"pack: unknown option " + std::string(arg)};
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() < 2) throw UsageError{"pack needs a <folder> and a <bundle>"};
  if (paths.size() > 2) throw UsageError{"pack takes one <folder> and one <bundle>"};
  const fs::path folder(paths[0]);
  const fs::path output(paths[1]);

  const auto inputs = arbora::pack::CollectInputs(
      folder, output, options,
      [](const std::string& text) { std::cerr << "arbora-pack: " << text << '\n'; });
  ReportHidden(inputs.hidden);
  {
    // The inner block ends the life of the progress line before the summary is printed, so its
    // closing newline comes first.
    Progress progress(inputs.files.size());
    arbora::pack::WriteBundle(inputs.files, output, [&](const arbora::pack::PackProgress& done) {
      progress.Update(done);
    });
  }
  std::cout << "packed " << inputs.files.size() << " files into " << output.string() << '\n';
  return 0;
}

// Shared by list and verify; the command name is passed in only for the error text. An option-like
// argument is not singled out here and is taken as the bundle path.
fs::path OneBundleArgument(std::string_view command, const std::vector<std::string_view>& args) {
  if (args.empty()) throw UsageError{std::string(command) + " needs a <bundle>"};
  if (args.size() > 1) throw UsageError{std::string(command) + " takes one <bundle>"};
  return fs::path(args[0]);
}

int List(const std::vector<std::string_view>& args) {
  OpenedBundle bundle;
  ReadBundle(OneBundleArgument("list", args), bundle);
  // Size and name are separated by a tab, one file per line, so a name containing spaces can still
  // be split off by a script.
  for (const arbora::BundleFileEntry& entry : bundle.reader.Files()) {
    std::cout << entry.size << '\t' << entry.name << '\n';
  }
  return 0;
}

int Verify(const std::vector<std::string_view>& args) {
  OpenedBundle bundle;
  // ReadBundle does the whole check: a bundle it rejects leaves by exception, and the "ok" line is
  // reached only after the index was read.
  ReadBundle(OneBundleArgument("verify", args), bundle);
  std::cout << "ok: " << bundle.reader.Files().size() << " files\n";
  return 0;
}

// On Linux this link names the running executable itself, so the result does not depend on
// argv[0], PATH or the current folder. With the error_code overload a failed read gives an empty
// path instead of throwing.
fs::path OwnFolder() {
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error).parent_path();
}

// The runtime as the install rules place it, relative to this program's folder.
fs::path InstalledRuntime() { return (OwnFolder() / ARBORA_RUNTIME_FROM_TOOLS).lexically_normal(); }

// The single-file starter where the install rules place it, or beside this program in a build.
fs::path SingleFileStarter() {
  // The installed place wins when something exists there. The fallback beside the program is
  // returned without a test.
  const fs::path installed = (OwnFolder() / ARBORA_STARTER_FROM_TOOLS).lexically_normal();
  return fs::exists(installed) ? installed : OwnFolder() / ARBORA_STARTER_NAME;
}

// Replaces whatever formats the options held and keeps the order given. For "tar,deb" the first
// pass finds the comma at 3 and takes "tar", then start becomes 4 and the second pass takes "deb".
void SetFormats(std::string_view list, arbora::pack::ExportOptions& options) {
  options.formats.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    // When no comma is left, the count is npos minus start, which substr cuts to the end of the
    // text. An empty item, as after a trailing comma, is looked up like any other name.
    const std::string format(list.substr(start, comma - start));
    if (arbora::pack::FindFormat(format) == nullptr) {
      throw UsageError{"export: unknown format \"" + format + "\"; the formats are " +
                       arbora::pack::FormatNames()};
    }
    options.formats.push_back(format);
    if (comma == std::string_view::npos) return;
    start = comma + 1;
  }
}

int Export(const std::vector<std::string_view>& args) {
  arbora::pack::ExportOptions options;
  // Defaults are set before the arguments are read, so --runtime simply overwrites the folder.
  options.runtimeFolder = InstalledRuntime();
  options.singleFileStarter = SingleFileStarter();
  options.downloadModule = ARBORA_SHIPS_DOWNLOAD_MODULE;
  std::string_view formats = "tar";
  bool noArchive = false;
  bool deb = false;
  std::vector<std::string_view> paths;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Takes the next argument and moves i past it, so the loop does not see the value as an option
    // or path. The value is accepted even if it starts with a dash. The error still names the
    // option, since arg was copied before i moved.
    const auto value = [&]() {
      if (i + 1 == args.size()) throw UsageError{"export: " + std::string(arg) + " needs a value"};
      return fs::path(args[++i]);
    };
    if (arg == "--plugin") {
      options.plugins.push_back(value());
    } else if (arg == "--runtime") {
      options.runtimeFolder = value();
    } else if (arg == "--include-hidden") {
      options.collect.includeHidden = true;
    } else if (arg == "--exclude") {
      options.collect.exclude.push_back(value().string());
    } else if (arg == "--format") {
      // Repeated --format options do not add up; the last one counts, unlike --plugin and
      // --exclude, which collect every value.
      if (i + 1 == args.size()) throw UsageError{"export: --format needs a value"};
      formats = args[++i];
    } else if (arg == "--no-archive") {
      noArchive = true;
    } else if (arg == "--deb") {
      deb = true;
    } else if (arg == "--fixed") {
      options.fixedRuntime = true;
    } else if (arg == "--debug-symbols") {
      options.debugSymbols = true;
    } else if (arg.size() > 1 && arg.front() == '-') {
      throw UsageError{"export: unknown option " + std::string(arg)};
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 3) {
    throw UsageError{"export takes a <web-folder>, a <package.json> and an <output-folder>"};
  }
  // Applied after the loop so that the position of the flags does not matter. "--no-archive --deb"
  // starts from the default "tar", drops it and ends with just "deb"; --no-archive alone leaves
  // the list empty.
  SetFormats(formats, options);
  if (noArchive) std::erase(options.formats, "tar");
  if (deb) options.formats.emplace_back("deb");
  options.webFolder = paths[0];
  options.packageJson = paths[1];
  options.outputFolder = paths[2];
  const auto result = arbora::pack::ExportApp(
      options, [](const std::string& text) { std::cerr << "arbora-pack: " << text << '\n'; });
  // The bundle path is rebuilt from the app folder and the layout constants, only for display.
  PrintPackSummary(result.packed, result.appFolder / arbora::app_layout::kContentFolder /
                                      arbora::app_layout::kBundleFile);
  std::cout << "exported " << result.appFolder.string() << '\n'
            << "players need " << result.requirements << '\n';
  for (const arbora::pack::MadeFile& made : result.made) {
    std::cout << made.format->made << ' ' << made.path.string() << '\n';
  }
  if (!result.debugSymbols.empty()) {
    std::cout << "debug symbols in " << result.debugSymbols.string() << '\n';
  }
  return 0;
}

int Run(std::string_view command, const std::vector<std::string_view>& args) {
  if (command == "pack") return Pack(args);
  if (command == "list") return List(args);
  if (command == "verify") return Verify(args);
  if (command == "export") return Export(args);
  // main passes an empty command when there are no arguments, which gets a clearer message than an
  // unknown command.
  if (command.empty()) throw UsageError{"no command given"};
  throw UsageError{"unknown command " + std::string(command)};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  // Help that was asked for goes to standard output with exit code 0; the same text after a usage
  // error goes to standard error with code 2.
  if (command == "help" || command == "--help" || command == "-h") {
    std::cout << kUsage;
    return 0;
  }
  // The minimum keeps the start from passing the end: with argc 1 both iterators are argv + 1 and
  // the list is empty. The views point into argv, which lasts for the whole run.
  const std::vector<std::string_view> args(argv + std::min(argc, 2), argv + argc);
  try {
    return Run(command, args);
  } catch (const UsageError& error) {
    std::cerr << "arbora-pack: " << error.text << "\n" << kUsage;
    // filesystem_error derives from std::exception, so its handler has to stay before the general
    // one. It prints the path and the system's message instead of the longer what() text.
    return kExitUsage;
  } catch (const fs::filesystem_error& error) {
    std::cerr << "arbora-pack: " << error.path1().string() << ": " << error.code().message()
              << '\n';
    return kExitFailure;
  } catch (const std::exception& error) {
    std::cerr << "arbora-pack: " << error.what() << '\n';
    return kExitFailure;
  }
}
