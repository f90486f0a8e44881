/*
 * Builds a .deb from the staged system tree by adding a control file and a changelog and handing
 * the result to dpkg-deb. DebianFormat::Check tests the package name and the tools and stores the
 * fields known in advance; Make relies on them, so Check has to run first. BuildDebianPackage
 * links the tree into a temporary root and completes a copy of the fields with the dependencies
 * and size found there, before DebianControl turns them into text.
 */
#include "export/formats/debian/debian_package.h"

#include <stdexcept>

#include "elf/elf_files.h"
#include "io/export_io.h"

namespace arbora::pack {
namespace fs = std::filesystem;
namespace {

// With the leading space DebianControl adds, a full line comes to 80 columns.
constexpr std::size_t kDescriptionWidth = 79;

}  // namespace

std::vector<std::string> WrapWords(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    // The 1 is the space that would join the word. With width 5, "aa bb ccc" gives "aa bb" (2 + 1
    // + 2 = 5 still fits) and "ccc". Runs of spaces yield empty words, dropped above, and an empty
    // text yields no lines.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

DebianFields MakeDebianFields(const std::string& fileName, const AppMetadata& app) {
  const auto [name, version] = MakeSystemPackage(fileName, app);
  // Without an address the field is still well formed; the export has warned.
  const std::string author = app.author.name.empty() ? app.title : app.author.name;
  const std::string mail = app.author.email.empty() ? name + "@localhost" : app.author.email;
  // Filled by position, so the order has to follow the members of DebianFields; the last three
  // stay empty until BuildDebianPackage has the tree.
  return {name,
          version,
          CommandLine("dpkg --print-architecture"),
          author + " <" + mail + ">",
          app.summary,
          // lintian refuses both a description that only repeats the synopsis and none.
          app.description == std::vector<std::string>{app.summary}
              ? std::vector<std::string>{"Packed with arbora-pack export."}
              : app.description,
          app.homepage,
          {},
          {},
          0};
}

std::string DebianControl(const DebianFields& fields) {
  // Optional fields bring their own leading newline, so an empty one leaves no blank line behind;
  // a blank line would end the package's paragraph in a control file.
  std::string control = "Package: " + fields.name + "\nVersion: " + fields.version +
                        "\nArchitecture: " + fields.architecture +
                        "\nMaintainer: " + fields.maintainer +
                        "\nInstalled-Size: " + std::to_string(fields.installedKiB) +
                        (fields.depends.empty() ? "" : "\nDepends: " + fields.depends) +
                        (fields.recommends.empty() ? "" : "\nRecommends: " + fields.recommends) +
                        "\nSection: games\nPriority: optional" +
                        (fields.homepage.empty() ? "" : "\nHomepage: " + fields.homepage) +
                        "\nDescription: " + fields.summary + "\n";
  // Extended lines begin with a space, a lone "." stands for an empty line, and lines stay
  // within 80 columns.
  for (std::size_t i = 0; i < fields.description.size(); ++i) {
    if (i > 0) control += " .\n";
    for (const std::string& line : WrapWords(fields.description[i], kDescriptionWidth)) {
      control += " " + line + "\n";
    }
  }
  return control;
}

std::uintmax_t InstalledKiB(const fs::path& root) {
  std::uintmax_t kib = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && !entry.is_symlink()) {
      // Rounds up: 1 byte counts as 1 KiB, 1024 bytes as 1, 1025 bytes as 2, and an empty file as
      // 0.
      kib += (entry.file_size() + 1023) / 1024;
    } else {
      ++kib;
    }
  }
  return kib;
}

std::string ShippedDepends(const fs::path& shipped, bool systemRuntime) {
  // The tool runs in a folder of its own.
  const fs::path folder = fs::absolute(shipped);
  // dpkg-shlibdeps wants to run in a source package; a stub control file is all it reads there.
  const fs::path work = folder.parent_path() / ".shlibdeps";
  PartialOutputs cleanup;
  cleanup.Add(work);
  fs::create_directories(work / "debian");
  WriteText(work / "debian/control", "Source: app\n\nPackage: app\nArchitecture: any\n", kReadable);
  std::string files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.is_symlink() && IsElfFile(entry.path())) {
      files += " -e " + ShellQuote(entry.path().string());
    }
  }
  std::string depends;
  if (!files.empty()) {
    const std::string command = "cd " + ShellQuote(work.string()) +
                                " && dpkg-shlibdeps -O --ignore-missing-info --warnings=0" + files +
                                " 2>/dev/null";
    for (const std::string& line : CommandLines(command)) {
      const std::string key = "shlibs:Depends=";
      // "shlibs:Depends=libc6 (>= 2.34)" leaves "libc6 (>= 2.34)". Without such a line `depends`
      // stays empty, and the result is the media packages alone or, with a fixed runtime, nothing.
      if (line.starts_with(key)) depends = line.substr(key.size());
    }
  }
  if (!systemRuntime) return depends;
  return depends.empty() ? kSystemMediaDepends : depends + ", " + kSystemMediaDepends;
}

fs::path BuildDebianPackage(const fs::path& stagedTree, const SystemTree& tree,
                            const DebianFields& fields, const fs::path& outputFolder,
                            bool systemRuntime) {
  // The package's own files join a copy of the tree that lives beside the app folder only while
  // dpkg-deb reads it; linked, not copied, as it holds the whole app folder.
  const fs::path root = outputFolder / ("." + tree.fileName + ".deb-tree");
  PartialOutputs cleanup;
  cleanup.Add(root);
  // Files left by an interrupted run would otherwise end up in this package.
  fs::remove_all(root);
  // Hard links share their content with the staged tree, so files may be added here but a linked
  // one must not be edited in place. They also need both trees on one filesystem.
  fs::copy(stagedTree, root,
           fs::copy_options::recursive | fs::copy_options::copy_symlinks |
               fs::copy_options::create_hard_links);
  const fs::path doc = root / "usr/share/doc" / tree.packageName;
  fs::create_directories(doc);
  // The changelog format wants two spaces between the maintainer and the date, and the date in the
  // form that date -R prints.
  WriteText(doc / "changelog",
            fields.name + " (" + fields.version + ") unstable; urgency=medium\n\n  * " +
                fields.summary + " " + fields.version + "\n\n -- " + fields.maintainer + "  " +
                CommandLine("date -R -d " + ShellQuote(tree.app.releaseDate)) + "\n",
            kReadable);
  RunTool({"gzip", "-9n", (doc / "changelog").string()}, doc / "changelog.gz");
  DebianFields complete = fields;
  complete.depends = ShippedDepends(
      root / fs::path(kSystemInstallRoot).relative_path() / tree.fileName, systemRuntime);
  if (systemRuntime) complete.recommends = kSystemMediaRecommends;
  // Counted before DEBIAN exists, so the control file is not part of the size.
  complete.installedKiB = InstalledKiB(root);
  fs::create_directories(root / "DEBIAN");
  WriteText(root / "DEBIAN/control", DebianControl(complete), kReadable);
  fs::path deb =
      outputFolder / (fields.name + "_" + fields.version + "_" + fields.architecture + ".deb");
  RunTool({"dpkg-deb", "--root-owner-group", "--build", root.string(), deb.string()}, deb);
  return deb;
}

namespace {

class DebianFormat final : public ExportFormat {
 public:
  void Check(const FormatInputs& inputs) override {
    MakeSystemPackage(inputs.fileName, inputs.app);
    RequireProgram("dpkg-deb",
                   "a .deb needs dpkg-deb; install it (Debian and Ubuntu: sudo apt "
                   "install dpkg)");
    RequireProgram("dpkg-shlibdeps",
                   "a .deb needs dpkg-shlibdeps for its Depends; install it "
                   "(Debian and Ubuntu: sudo apt install dpkg-dev)");
    // Comes after the program checks because it runs dpkg to learn the architecture.
    fields_ = MakeDebianFields(inputs.fileName, inputs.app);
  }

  fs::path Make(const FormatInputs& inputs, SharedSystemTree& tree) override {
    return BuildDebianPackage(tree.Root(), tree.Tree(), fields_, inputs.options.outputFolder,
                              inputs.systemRuntime);
  }

 private:
  DebianFields fields_;
};

}  // namespace

std::unique_ptr<ExportFormat> MakeDebianFormat() { return std::make_unique<DebianFormat>(); }

}  // namespace arbora::pack
